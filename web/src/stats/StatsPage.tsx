// The statistics page: what was done over the chosen period, drawn from the figures the engine
// computes. The charts are plain SVG and CSS: a sparkline, columns, a grid and bars need no charting
// library, and this way they follow the design tokens in both themes.
import { useState } from 'preact/hooks';

import { useApp } from '../frame/app';
import { colorVar } from '../tasks/api';
import { useLive } from '../tasks/live';
import { Icon } from '../ui/Icon';
import type { StatsView } from './api';
import './stats.css';

type Missed = 'week' | 'month' | 'all';

export function StatsPage() {
  const app = useApp();
  const [missed, setMissed] = useState<Missed>('week');
  const view = useLive<StatsView>('stats.page', { missed });
  if (!view) return <main class="vo-page vo-stats" data-page="stats" aria-busy="true" />;
  const setRange = (days: number) => void app.bridge.call('stats.setRange', { days }).catch(() => {});
  const { summary, chart, heatmap, weekdays, focus } = view;
  return (
    <main class="vo-page vo-stats" data-page="stats" data-range={view.range}>
      <header class="vo-page__head vo-list-head">
        <div class="vo-list-head__text">
          <h1 class="vo-page__title">{view.title}</h1>
        </div>
        <div class="vo-segmented" role="radiogroup" aria-label={view.rangeLabel}>
          {view.ranges.map((r) => (
            <button key={r.days} type="button" role="radio" aria-checked={r.days === view.range} class={`vo-segmented__item${r.days === view.range ? ' is-current' : ''}`} data-range-choice={r.days} onClick={() => setRange(r.days)}>
              {r.label}
            </button>
          ))}
        </div>
      </header>

      <section class="vo-stats-card vo-stats-summary" data-summary>
        <div>
          <h2 class="vo-stats-card__title">{summary.title}</h2>
          <p class="vo-stats-summary__total" data-total={summary.total}>
            {summary.total}
          </p>
          <p class={`vo-stats-badge is-${summary.badge.tone}`} data-badge={summary.badge.tone}>
            {summary.badge.tone === 'up' && <span aria-hidden="true">↑ </span>}
            {summary.badge.tone === 'down' && <span aria-hidden="true">↓ </span>}
            {summary.badge.text}
          </p>
        </div>
        {summary.spark && (
          <svg class="vo-stats-spark" viewBox={`0 0 ${summary.spark.width} ${summary.spark.height}`} width={summary.spark.width} height={summary.spark.height} aria-hidden="true">
            <polygon points={summary.spark.area} class="vo-stats-spark__area" />
            <polyline points={summary.spark.line} class="vo-stats-spark__line" />
          </svg>
        )}
      </section>

      <div class="vo-stats-tiles">
        {view.tiles.map((t) => (
          <div key={t.key} class="vo-stats-card vo-stats-tile" data-tile={t.key}>
            <span class="vo-stats-tile__label">{t.label}</span>
            <span class="vo-stats-tile__value">{t.value}</span>
            {t.sub && <span class="vo-stats-tile__sub">{t.sub}</span>}
          </div>
        ))}
      </div>

      {view.missed && (
        <section class="vo-stats-card vo-stats-missed" data-missed={view.missed.count}>
          <div class="vo-stats-card__head">
            <h2 class="vo-stats-card__title">{view.missed.title}</h2>
            <div class="vo-segmented vo-segmented--small" role="radiogroup" aria-label={view.missed.title}>
              {view.missed.choices.map((c) => (
                <button key={c.key} type="button" role="radio" aria-checked={c.key === view.missed!.choice} class={`vo-segmented__item${c.key === view.missed!.choice ? ' is-current' : ''}`} onClick={() => setMissed(c.key as Missed)}>
                  {c.label}
                </button>
              ))}
            </div>
          </div>
          <p class="vo-stats-missed__value">
            <strong>{view.missed.count}</strong> <span>{view.missed.hint}</span>
          </p>
        </section>
      )}

      <section class="vo-stats-card" data-chart>
        <h2 class="vo-stats-card__title">{chart.title}</h2>
        <div class="vo-stats-chart" style={{ '--vo-stats-columns': chart.columns.length }}>
          {chart.columns.map((c) => (
            <div key={c.date} class={`vo-stats-chart__slot${c.weekend ? ' is-weekend' : ''}`} title={c.label} aria-label={c.label} role="img" data-date={c.date} data-done={c.done}>
              <span class={`vo-stats-chart__bar${c.today ? ' is-today' : ''}`} style={{ height: `${c.height * 100}%` }} />
            </div>
          ))}
          {chart.average && (
            <div class="vo-stats-chart__average" style={{ bottom: `${chart.average.at * 100}%` }}>
              <span>{chart.average.label}</span>
            </div>
          )}
        </div>
        <div class="vo-stats-chart__axis">
          <span>{chart.first}</span>
          <span>{chart.last}</span>
        </div>
      </section>

      <div class="vo-stats-pair">
        <section class="vo-stats-card" data-heatmap>
          <h2 class="vo-stats-card__title">{heatmap.title}</h2>
          <div class="vo-stats-heat">
            <div class="vo-stats-heat__rows" aria-hidden="true">
              {heatmap.rows.map((r, i) => (
                <span key={i}>{r}</span>
              ))}
            </div>
            <div class="vo-stats-heat__grid">
              {heatmap.weeks.map((week, w) => (
                <div key={w} class="vo-stats-heat__week">
                  {week.map((cell, d) =>
                    cell ? (
                      <span key={d} class={`vo-stats-heat__cell is-level-${cell.level}${cell.today ? ' is-today' : ''}`} title={cell.label} data-date={cell.date} data-level={cell.level} />
                    ) : (
                      <span key={d} class="vo-stats-heat__cell is-empty" />
                    ),
                  )}
                </div>
              ))}
            </div>
          </div>
          <div class="vo-stats-heat__legend">
            <span>{heatmap.less}</span>
            {[0, 1, 2, 3, 4].map((l) => (
              <span key={l} class={`vo-stats-heat__cell is-level-${l}`} />
            ))}
            <span>{heatmap.more}</span>
          </div>
        </section>

        <section class="vo-stats-card" data-weekdays>
          <h2 class="vo-stats-card__title">{weekdays.title}</h2>
          <ul class="vo-stats-bars">
            {weekdays.bars.map((b) => (
              <li key={b.label} class={`vo-stats-bars__row${b.best ? ' is-best' : ''}`} data-sum={b.sum}>
                <span class="vo-stats-bars__label">{b.label}</span>
                <span class="vo-stats-bars__track">
                  <span class="vo-stats-bars__fill" style={{ width: `${b.ratio * 100}%` }} />
                </span>
                <span class="vo-stats-bars__value">{b.sum}</span>
              </li>
            ))}
          </ul>
        </section>
      </div>

      <section class="vo-stats-card" data-focus>
        <h2 class="vo-stats-card__title">
          <Icon name="focus" size={16} /> {focus.title}
        </h2>
        {focus.empty ? (
          <p class="vo-stats-focus__empty">{focus.empty}</p>
        ) : (
          <>
            <p class="vo-stats-focus__total" data-focus-total>
              {focus.total}
            </p>
            <ul class="vo-stats-bars vo-stats-focus">
              {focus.projects.map((p) => (
                <li key={p.id ?? 'none'} class="vo-stats-bars__row" data-project={p.id ?? ''}>
                  <span class="vo-stats-bars__label">
                    <span class="vo-dot" style={{ background: p.color ? colorVar(p.color) : 'var(--vo-fg-muted)' }} />
                    {p.name}
                  </span>
                  <span class="vo-stats-bars__track">
                    <span class="vo-stats-bars__fill" style={{ width: `${p.ratio * 100}%`, background: p.color ? colorVar(p.color) : 'var(--vo-fg-muted)' }} />
                  </span>
                  <span class="vo-stats-bars__value">{p.time}</span>
                </li>
              ))}
            </ul>
          </>
        )}
      </section>
    </main>
  );
}

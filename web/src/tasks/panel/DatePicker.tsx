// The date picker of the task panel, the quick-add form and the bulk bar: a typed date read by the
// engine, quick choices, a month calendar with the number of active tasks on each day, removing the
// date, and several dates at once.
import { useEffect, useRef, useState } from 'preact/hooks';

import { useApp } from '../../frame/app';
import { useI18n } from '../../frame/i18n';
import { EditorIcon as Icon } from './icons';
import { editing } from './calls';
import type { DateChoices, Month } from './calls';
import { useWatch } from './useWatch';

export const MAX_DATES = 31;

const quick: ['today' | 'tomorrow' | 'weekend' | 'nextWeek', string][] = [
  ['today', 'today'],
  ['tomorrow', 'sun'],
  ['weekend', 'sofa'],
  ['nextWeek', 'next'],
];

export interface SeveralDates {
  initial: string[];
  onApply(dates: string[]): void;
}

export function DatePicker({ value, onPick, allowRemove = true, several }: {
  value: string | null;
  onPick(date: string | null): void;
  allowRemove?: boolean;
  several?: SeveralDates | null;
}) {
  const app = useApp();
  const { t } = useI18n();
  const calls = editing(app.bridge);
  const choices = useWatch<DateChoices>(app.bridge, 'dates.choices');
  const [text, setText] = useState('');
  const [read, setRead] = useState<{ date: string | null; preview: string } | null>(null);
  const [grid, setGrid] = useState(false);
  const [picking, setPicking] = useState<string[] | null>(null);
  const asked = useRef(0);

  const onText = (next: string) => {
    setText(next);
    const n = ++asked.current;
    if (next.trim() === '') return setRead(null);
    calls.readDate(next).then(
      (answer) => n === asked.current && setRead(answer),
      () => {},
    );
  };

  const startSeveral = () => {
    setGrid(true);
    const start = several?.initial.length ? several.initial : value ? [value] : [];
    setPicking([...start].sort().slice(0, MAX_DATES));
  };

  return (
    <div class="vo-datepicker" data-testid="date-picker">
      <div class="vo-datepicker__typed">
        <input
          class="vo-input"
          data-autofocus
          value={text}
          placeholder={choices?.placeholder ?? ''}
          aria-label={t('task.date')}
          onInput={(e) => onText((e.currentTarget as HTMLInputElement).value)}
          onKeyDown={(e) => {
            if (e.key === 'Enter') {
              e.preventDefault();
              if (read?.date) onPick(read.date);
            }
          }}
        />
        <span class={`vo-datepicker__preview${read?.date ? ' is-ok' : ''}`} aria-live="polite">
          {text.trim() === '' ? '' : read?.preview ?? '—'}
        </span>
      </div>

      {picking === null && (
        <ul class="vo-pick" role="listbox" aria-label={t('task.date')}>
          {quick.map(([key, icon]) => {
            const c = choices?.[key];
            if (!c) return null;
            return (
              <li key={key}>
                <button
                  type="button"
                  class={`vo-pick__item${c.date === value ? ' is-current' : ''}`}
                  data-choice={key}
                  onClick={() => onPick(c.date)}
                >
                  <Icon name={icon} size={16} />
                  <span class="vo-pick__label">{c.label}</span>
                  {c.relative !== c.label && <span class="vo-pick__hint">{c.relative}</span>}
                </button>
              </li>
            );
          })}
          <li>
            <button type="button" class={`vo-pick__item${grid ? ' is-open' : ''}`} onClick={() => setGrid(!grid)} aria-expanded={grid}>
              <Icon name="calendar" size={16} />
              <span class="vo-pick__label">{t('dates.pick')}</span>
            </button>
          </li>
          {several !== undefined && several !== null && (
            <li>
              <button type="button" class="vo-pick__item" onClick={startSeveral}>
                <Icon name="stack" size={16} />
                <span class="vo-pick__label">{t('dates.several')}</span>
              </button>
            </li>
          )}
          {allowRemove && value && (
            <li>
              <button type="button" class="vo-pick__item vo-pick__item--danger" onClick={() => onPick(null)}>
                <Icon name="close" size={16} />
                <span class="vo-pick__label">{t('dates.remove')}</span>
              </button>
            </li>
          )}
        </ul>
      )}

      {picking !== null && <p class="vo-hint vo-datepicker__several-hint">{t('dates.severalHint')}</p>}

      {(grid || picking !== null) && (
        <MonthGrid
          start={value ?? choices?.today.date ?? null}
          selected={picking ?? (value ? [value] : [])}
          onDay={(date) => {
            if (picking === null) return onPick(date);
            if (picking.includes(date)) setPicking(picking.filter((d) => d !== date));
            else if (picking.length < MAX_DATES) setPicking([...picking, date].sort());
          }}
        />
      )}

      {picking !== null && (
        <div class="vo-datepicker__foot">
          <span class="vo-hint">{t('dates.severalCount', { count: picking.length, max: MAX_DATES })}</span>
          <button type="button" class="vo-button vo-button--ghost vo-button--small" onClick={() => setPicking(null)}>
            {t('task.close')}
          </button>
          <button
            type="button"
            class="vo-button vo-button--primary vo-button--small"
            disabled={picking.length === 0}
            onClick={() => several?.onApply(picking)}
          >
            {t('dates.severalApply')}
          </button>
        </div>
      )}
    </div>
  );
}

function MonthGrid({ start, selected, onDay }: { start: string | null; selected: string[]; onDay(date: string): void }) {
  const app = useApp();
  const { t } = useI18n();
  const [month, setMonth] = useState<string | null>(start ? start.slice(0, 7) : null);
  useEffect(() => {
    if (month === null && start) setMonth(start.slice(0, 7));
  }, [start]);
  const data = useWatch<Month>(app.bridge, 'dates.month', month ? { month } : {});
  // The grid opens below the quick choices: bring it into the view of a short popover.
  const grid = useRef<HTMLDivElement>(null);
  const shown = data !== undefined && data !== null;
  useEffect(() => {
    if (shown) grid.current?.scrollIntoView({ block: 'nearest' });
  }, [shown]);
  if (!data) return <div class="vo-month vo-month--loading" />;
  return (
    <div class="vo-month" data-month={data.month} ref={grid}>
      <div class="vo-month__head">
        <button type="button" class="vo-icon-button" aria-label={t('dates.previousMonth')} onClick={() => setMonth(data.previous)}>
          <Icon name="chevronLeft" size={16} />
        </button>
        <span class="vo-month__title">{data.title}</span>
        <button type="button" class="vo-icon-button" aria-label={t('dates.nextMonth')} onClick={() => setMonth(data.next)}>
          <Icon name="chevron" size={16} />
        </button>
      </div>
      <div class="vo-month__grid" role="grid">
        {data.weekdays.map((w) => (
          <span key={w} class="vo-month__weekday" role="columnheader">
            {w}
          </span>
        ))}
        {data.weeks.flat().map((d) => {
          const chosen = selected.includes(d.date);
          const classes = ['vo-month__day', d.inMonth ? '' : 'is-outside', d.today ? 'is-today' : '', d.past ? 'is-past' : '', chosen ? 'is-chosen' : '']
            .filter(Boolean)
            .join(' ');
          return (
            <button
              key={d.date}
              type="button"
              role="gridcell"
              class={classes}
              data-date={d.date}
              aria-pressed={chosen}
              title={d.count > 0 ? t('dates.tasksOnDay', { count: d.count }) : undefined}
              onClick={() => onDay(d.date)}
            >
              <span class="vo-month__num">{d.day}</span>
              {d.count > 0 && <span class="vo-month__count">{d.count}</span>}
            </button>
          );
        })}
      </div>
    </div>
  );
}

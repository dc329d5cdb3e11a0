// Calendar: a week or a month of tasks by day, timed ones first with their times. A day picked in
// the grid shows its list below with a quick-add field that dates new tasks on that day.
import { useMemo, useState } from 'preact/hooks';

import { useApp } from '../../frame/app';
import { useI18n } from '../../frame/i18n';
import { useStore } from '../../frame/store';
import { Icon } from '../../ui/Icon';
import type { CalendarDay, CalendarView, Row } from '../api';
import { useLive } from '../live';
import { addDays, TaskPageFrame, useRowFlags, useTaskPage } from '../list/page';
import { PageHead } from '../list/parts';
import { TaskList } from '../list/TaskList';
import { QuickAddField } from '../quickadd/QuickAddField';
import { calendarRange } from './calendarGrid';

type Mode = 'week' | 'month';

function Chip({ row }: { row: Row }) {
  const page = useTaskPage();
  const { selected } = useRowFlags(page, row.id);
  return (
    <button
      type="button"
      class={`vo-cal-chip${row.closed ? ' is-closed' : ''}${row.preview ? ' is-preview' : ''}${selected ? ' is-selected' : ''}`}
      data-row-id={row.id}
      title={row.title}
      onClick={(e) => {
        e.stopPropagation();
        if (!row.preview) page?.click(row, e);
      }}
    >
      <span class={`vo-cal-chip__dot vo-cal-chip__dot--p${row.priority}`} />
      {(row.due?.time ?? row.time) && <span class="vo-cal-chip__time">{row.due?.time ?? row.time}</span>}
      <span class="vo-cal-chip__title">{row.title}</span>
    </button>
  );
}

function DayCell({ day, today, inMonth, picked, limit, onPick }: { day: CalendarDay; today: string; inMonth: boolean; picked: boolean; limit: number; onPick(): void }) {
  const { t } = useI18n();
  const rows = [...day.timed, ...day.untimed];
  const shown = rows.slice(0, limit);
  return (
    <div
      class={`vo-cal-day${day.date === today ? ' is-today' : ''}${inMonth ? '' : ' is-outside'}${picked ? ' is-picked' : ''}`}
      data-cal-day={day.date}
      onClick={onPick}
    >
      <div class="vo-cal-day__head">
        <span class="vo-cal-day__number">{Number(day.date.slice(8))}</span>
      </div>
      <div class="vo-cal-day__items">
        {shown.map((r) => (
          <Chip key={`${r.id}-${r.preview ? day.date : ''}`} row={r} />
        ))}
        {rows.length > shown.length && <span class="vo-cal-day__more">{t('calendar.more', { count: rows.length - shown.length })}</span>}
      </div>
    </div>
  );
}

export function CalendarPage() {
  const app = useApp();
  const { t } = useI18n();
  const today = useStore(app.today).today;
  const [mode, setMode] = useState<Mode>('week');
  const [anchor, setAnchor] = useState<string | null>(null);
  const [picked, setPicked] = useState<string | null>(null);
  const base = anchor ?? today;
  const range = calendarRange(mode, base);
  const view = useLive<CalendarView>(today ? 'tasks.calendar' : null, { from: range.from, to: range.to });
  const rows = useMemo(() => (view ? view.days.flatMap((d) => [...d.timed, ...d.untimed]) : []), [view]);
  const day = picked ?? (today >= range.from && today <= range.to ? today : range.from);
  const dayView = view?.days.find((d) => d.date === day);
  const weekdays = t('calendar.weekdays').split(',');
  const months = t('calendar.months').split(',');
  const shift = (step: number) => {
    setPicked(null);
    setAnchor(mode === 'week' ? addDays(base, 7 * step) : range.shiftMonth(step));
  };
  const title = `${months[Number(range.month.slice(5, 7)) - 1] ?? ''} ${range.month.slice(0, 4)}`;

  return (
    <main class="vo-page vo-page--wide vo-list-page" data-page="calendar" data-mode={mode}>
      <TaskPageFrame rows={rows}>
        <PageHead title={t('calendar.title')} subtitle={title}>
          <div class="vo-switch" role="group">
            {(['week', 'month'] as const).map((m) => (
              <button key={m} type="button" class={`vo-switch__item${mode === m ? ' is-current' : ''}`} aria-pressed={mode === m} onClick={() => setMode(m)}>
                {t(`calendar.${m}`)}
              </button>
            ))}
          </div>
          <button type="button" class="vo-icon-button" aria-label={t('calendar.previous')} onClick={() => shift(-1)}>
            <Icon name="chevron" size={16} class="is-back" />
          </button>
          <button
            type="button"
            class="vo-chip-button"
            onClick={() => {
              setAnchor(null);
              setPicked(today);
            }}
          >
            {t('dates.today')}
          </button>
          <button type="button" class="vo-icon-button" aria-label={t('calendar.next')} onClick={() => shift(1)}>
            <Icon name="chevron" size={16} />
          </button>
        </PageHead>
        <div class={`vo-cal vo-cal--${mode}`}>
          {weekdays.map((w) => (
            <div key={w} class="vo-cal__weekday">
              {w}
            </div>
          ))}
          {(view?.days ?? []).map((d) => (
            <DayCell
              key={d.date}
              day={d}
              today={today}
              inMonth={mode === 'week' || d.date.slice(0, 7) === range.month}
              picked={d.date === day}
              limit={mode === 'week' ? 12 : 3}
              onPick={() => setPicked(d.date)}
            />
          ))}
        </div>
        {dayView && (
          <section class="vo-group vo-cal-panel" data-cal-panel={day}>
            <div class="vo-group__head vo-day__head">
              <h2 class="vo-group__toggle">
                <span class="vo-group__title">{dayView.title}</span>
                <span class="vo-day__relative">{dayView.relative}</span>
              </h2>
            </div>
            <QuickAddField placeKey={`calendar:${day}`} context={{ defaults: { dueDate: day, pinDate: true }, view: `calendar:${range.from}:${range.to}` }} />
            <TaskList listKey={`cal:${day}`} rows={[...dayView.timed, ...dayView.untimed].filter((r) => !r.preview)} />
          </section>
        )}
      </TaskPageFrame>
    </main>
  );
}

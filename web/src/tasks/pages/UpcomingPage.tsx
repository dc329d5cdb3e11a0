// Upcoming: the next fourteen days, one section per day with the tasks due then and, after them,
// the future occurrences of repeating tasks as previews.
import { useMemo } from 'preact/hooks';

import type { Row, UpcomingView } from '../api';
import { useLive } from '../live';
import { useKeepCompleted } from '../prefs';
import { TaskPageFrame } from '../list/page';
import { EmptyState, PageHead, SortMenu } from '../list/parts';
import { TaskList } from '../list/TaskList';
import { QuickAddField } from '../quickadd/QuickAddField';

function previewsOf(view: UpcomingView, ids: string[]): Row[] {
  const out: Row[] = [];
  for (const id of ids) {
    const row = view.previewRows[id];
    if (row) out.push(row);
  }
  return out;
}

export function UpcomingPage() {
  const view = useLive<UpcomingView>('tasks.upcoming', { route: '/upcoming' });
  const keep = useKeepCompleted();
  const rows = useMemo(() => (view ? view.days.flatMap((d) => [...d.rows, ...previewsOf(view, d.previews)]) : []), [view]);
  if (!view) return <main class="vo-page vo-list-page" data-page="upcoming" aria-busy="true" />;
  let offset = 0;
  return (
    <main class="vo-page vo-list-page" data-page="upcoming">
      <TaskPageFrame rows={rows} keepsCompleted={keep}>
        <PageHead title={view.title}>
          <SortMenu sortKey="/upcoming" sort={view.sort} />
        </PageHead>
        <QuickAddField placeKey="upcoming" context={{ global: true, defaults: { dueDate: view.quickAddDate }, view: 'upcoming' }} />
        {view.days.map((day) => {
          const previews = previewsOf(view, day.previews);
          const start = offset;
          offset += day.rows.length + previews.length;
          return (
            <section key={day.date} class="vo-group vo-day" data-day={day.date}>
              <div class="vo-group__head vo-day__head">
                <h2 class="vo-group__toggle">
                  <span class="vo-group__title">{day.title}</span>
                  <span class="vo-day__relative">{day.relative}</span>
                </h2>
              </div>
              {day.rows.length > 0 && (
                <TaskList listKey={`day:${day.date}`} rows={day.rows} offset={start} keyField={view.keyField} draggable={view.draggable} dragHint={view.dragHint} />
              )}
              {previews.length > 0 && (
                <TaskList listKey={`previews:${day.date}`} rows={previews} offset={start + day.rows.length} previewHint={view.previewHint} class="vo-list--previews" />
              )}
            </section>
          );
        })}
        {view.empty && <EmptyState empty={view.empty} icon="upcoming" />}
      </TaskPageFrame>
    </main>
  );
}

// Today: the overdue tasks (with "move all to today") and today's tasks, the day's progress and the
// quick-add field; an empty day says whether it is done or free.
import { useMemo } from 'preact/hooks';

import type { TodayView } from '../api';
import { useLive, useTaskCalls } from '../live';
import { useKeepCompleted } from '../prefs';
import { TaskPageFrame } from '../list/page';
import { EmptyState, GroupHead, PageHead, ProgressBar, SortMenu } from '../list/parts';
import { TaskList } from '../list/TaskList';
import { QuickAddField } from '../quickadd/QuickAddField';

export function TodayPage() {
  const view = useLive<TodayView>('tasks.today', { route: '/today' });
  const calls = useTaskCalls();
  const keep = useKeepCompleted();
  const rows = useMemo(() => (view ? [...view.overdue.rows, ...view.today.rows] : []), [view]);
  if (!view) return <main class="vo-page vo-list-page" data-page="today" aria-busy="true" />;
  const overdue = view.overdue;
  return (
    <main class="vo-page vo-list-page" data-page="today" data-today={view.date}>
      <TaskPageFrame rows={rows} keepsCompleted={keep}>
        <PageHead title={view.title} subtitle={view.subtitle}>
          <SortMenu sortKey="/today" sort={view.sort} />
        </PageHead>
        {view.progress && <ProgressBar progress={view.progress} />}
        <QuickAddField placeKey="today" context={{ global: true, autofocus: view.autofocus, view: 'today' }} />
        {overdue.rows.length > 0 && (
          <section class="vo-group vo-group--overdue" data-group="overdue">
            <GroupHead title={overdue.title} count={overdue.count} tone="danger">
              <button
                type="button"
                class="vo-chip-button"
                data-action="move-all"
                onClick={() => void calls.reschedule(overdue.rows.map((r) => r.id), view.date)}
              >
                {overdue.moveAll}
              </button>
            </GroupHead>
            <TaskList listKey="overdue" rows={overdue.rows} keyField={view.keyField} draggable={view.draggable} dragHint={view.dragHint} />
          </section>
        )}
        {view.today.rows.length > 0 && (
          <section class="vo-group" data-group="today">
            <TaskList
              listKey="today"
              rows={view.today.rows}
              offset={overdue.rows.length}
              keyField={view.keyField}
              draggable={view.draggable}
              dragHint={view.dragHint}
            />
          </section>
        )}
        {view.empty && <EmptyState empty={view.empty} icon={view.completedToday > 0 ? 'check' : 'today'} />}
      </TaskPageFrame>
    </main>
  );
}

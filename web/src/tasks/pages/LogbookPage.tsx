// Completed: the tasks completed over the last seven days, grouped by the day they were done.
// Unticking a row reopens its task.
import { useMemo } from 'preact/hooks';

import type { LogbookView } from '../api';
import { useLive } from '../live';
import { TaskPageFrame } from '../list/page';
import { EmptyState, PageHead } from '../list/parts';
import { TaskList } from '../list/TaskList';

export function LogbookPage() {
  const view = useLive<LogbookView>('tasks.logbook');
  const rows = useMemo(() => (view ? view.groups.flatMap((g) => g.rows) : []), [view]);
  if (!view) return <main class="vo-page vo-list-page" data-page="logbook" aria-busy="true" />;
  let offset = 0;
  return (
    <main class="vo-page vo-list-page" data-page="logbook">
      <TaskPageFrame rows={rows}>
        <PageHead title={view.title} />
        {view.groups.map((group) => {
          const start = offset;
          offset += group.rows.length;
          return (
            <section key={group.date} class="vo-group vo-day" data-day={group.date}>
              <div class="vo-group__head vo-day__head">
                <h2 class="vo-group__toggle">
                  <span class="vo-group__title">{group.title}</span>
                  <span class="vo-day__relative">{group.relative}</span>
                </h2>
              </div>
              <TaskList listKey={`done:${group.date}`} rows={group.rows} offset={start} />
            </section>
          );
        })}
        {view.empty && <EmptyState empty={view.empty} icon="logbook" />}
      </TaskPageFrame>
    </main>
  );
}

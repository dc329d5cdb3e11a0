// To plan: tasks without a date and without a project, in the user's order.
import type { InboxView } from '../api';
import { useLive } from '../live';
import { useKeepCompleted } from '../prefs';
import { TaskPageFrame } from '../list/page';
import { EmptyState, PageHead, SortMenu } from '../list/parts';
import { TaskList } from '../list/TaskList';
import { QuickAddField } from '../quickadd/QuickAddField';

export function InboxPage() {
  const view = useLive<InboxView>('tasks.inbox', { route: '/inbox' });
  const keep = useKeepCompleted();
  if (!view) return <main class="vo-page vo-list-page" data-page="inbox" aria-busy="true" />;
  return (
    <main class="vo-page vo-list-page" data-page="inbox">
      <TaskPageFrame rows={view.rows} keepsCompleted={keep}>
        <PageHead title={view.title} subtitle={view.subtitle}>
          <SortMenu sortKey="/inbox" sort={view.sort} />
        </PageHead>
        <QuickAddField placeKey="inbox" context={{ global: true, undated: true, view: 'inbox' }} />
        {view.rows.length > 0 && (
          <TaskList listKey="inbox" rows={view.rows} keyField={view.keyField} draggable={view.draggable} dragHint={view.dragHint} />
        )}
        {view.empty && <EmptyState empty={view.empty} icon="inbox" />}
      </TaskPageFrame>
    </main>
  );
}

// Trash: deleted tasks, projects and notes, newest first. Items come back one at a time or chosen
// together (projects first, then notes, then tasks, so tasks find their projects again).
import { useEffect, useState } from 'preact/hooks';

import { useI18n } from '../../frame/i18n';
import { Button } from '../../ui/Button';
import { Icon } from '../../ui/Icon';
import type { TrashEntry, TrashView } from '../api';
import { useLive, useTaskCalls } from '../live';
import { EmptyState, PageHead } from '../list/parts';

const typeIcon: Record<TrashEntry['type'], string> = { task: 'check', project: 'projects', note: 'notes' };

function itemKey(e: TrashEntry): string {
  return `${e.type}:${e.id}`;
}

export function TrashPage() {
  const view = useLive<TrashView>('tasks.trash');
  const calls = useTaskCalls();
  const { t } = useI18n();
  const [chosen, setChosen] = useState<ReadonlySet<string>>(new Set());

  // Entries that left the trash leave the choice too.
  useEffect(() => {
    if (!view) return;
    const present = new Set(view.entries.map(itemKey));
    setChosen((c) => (c.size === 0 ? c : new Set([...c].filter((k) => present.has(k)))));
  }, [view]);

  if (!view) return <main class="vo-page vo-list-page" data-page="trash" aria-busy="true" />;
  const all = view.entries.length > 0 && view.entries.every((e) => chosen.has(itemKey(e)));
  const restore = (entries: TrashEntry[]) => {
    void calls.restoreFromTrash(entries.map((e) => ({ type: e.type, id: e.id })));
  };
  const flip = (e: TrashEntry) => {
    const next = new Set(chosen);
    if (next.has(itemKey(e))) next.delete(itemKey(e));
    else next.add(itemKey(e));
    setChosen(next);
  };
  return (
    <main class="vo-page vo-list-page" data-page="trash">
      <PageHead title={view.title} subtitle={view.subtitle}>
        {view.entries.length > 0 && (
          <>
            <Button variant="ghost" data-action="select-all" onClick={() => setChosen(all ? new Set() : new Set(view.entries.map(itemKey)))}>
              {all ? t('trash.clearSelection') : t('trash.selectAll')}
            </Button>
            <Button
              variant="primary"
              data-action="restore-chosen"
              disabled={chosen.size === 0}
              onClick={() => {
                restore(view.entries.filter((e) => chosen.has(itemKey(e))));
                setChosen(new Set());
              }}
            >
              {t('trash.restoreCount', { count: chosen.size })}
            </Button>
          </>
        )}
      </PageHead>
      {view.entries.length > 0 && (
        <ul class="vo-list vo-trash">
          {view.entries.map((e) => (
            <li key={itemKey(e)} class={`vo-task-row vo-trash__row${chosen.has(itemKey(e)) ? ' is-picked' : ''}`} data-trash-id={e.id} data-type={e.type}>
              <div class="vo-task-row__main" onClick={() => flip(e)}>
                <input
                  type="checkbox"
                  class="vo-trash__check"
                  checked={chosen.has(itemKey(e))}
                  aria-label={e.title}
                  onClick={(ev) => ev.stopPropagation()}
                  onChange={() => flip(e)}
                />
                <span class="vo-trash__type" aria-hidden="true">
                  <Icon name={typeIcon[e.type]} size={16} />
                </span>
                <div class="vo-task-row__body">
                  <div class="vo-task-row__title">{e.title || t('task.untitled')}</div>
                </div>
                <button
                  type="button"
                  class="vo-chip-button"
                  data-action="restore"
                  onClick={(ev) => {
                    ev.stopPropagation();
                    restore([e]);
                  }}
                >
                  <Icon name="restore" size={15} />
                  {t('trash.restore')}
                </button>
              </div>
            </li>
          ))}
        </ul>
      )}
      {view.empty && <EmptyState empty={view.empty} icon="trash" />}
    </main>
  );
}

// The bar shown while tasks are picked: complete, move to a date, set the priority or delete them
// all at once. Every action clears the picks.
import { useState } from 'preact/hooks';

import { useI18n } from '../../frame/i18n';
import { Icon } from '../../ui/Icon';
import { Menu } from '../../ui/Menu';
import { DateMenu } from './DateMenu';
import { useTaskCalls } from '../live';

interface Props {
  ids: string[];
  onSelectAll(): void;
  onDone(): void;
}

export function BulkBar({ ids, onSelectAll, onDone }: Props) {
  const { t } = useI18n();
  const calls = useTaskCalls();
  const [menu, setMenu] = useState<{ kind: 'priority' | 'date'; x: number; y: number } | null>(null);
  const at = (e: MouseEvent) => {
    const r = (e.currentTarget as HTMLElement).getBoundingClientRect();
    return { x: r.left, y: r.top - 8 };
  };
  const run = (action: () => Promise<unknown>) => {
    onDone();
    void action();
  };
  return (
    <div class="vo-bulk" role="toolbar" aria-label={t('bulk.selected', { count: ids.length })} data-bulk>
      <span class="vo-bulk__count">{t('bulk.selected', { count: ids.length })}</span>
      <button type="button" class="vo-bulk__button" onClick={onSelectAll}>
        {t('bulk.selectAll')}
      </button>
      <span class="vo-bulk__gap" />
      <button type="button" class="vo-bulk__button" data-bulk-action="complete" onClick={() => run(() => calls.completeMany(ids))}>
        <Icon name="check" size={15} />
        {t('bulk.complete')}
      </button>
      <button type="button" class="vo-bulk__button" data-bulk-action="move" onClick={(e) => setMenu({ kind: 'date', ...at(e) })}>
        <Icon name="calendar" size={15} />
        {t('bulk.move')}
      </button>
      <button type="button" class="vo-bulk__button" data-bulk-action="priority" onClick={(e) => setMenu({ kind: 'priority', ...at(e) })}>
        <Icon name="flag" size={15} />
        {t('bulk.priority')}
      </button>
      <button type="button" class="vo-bulk__button is-danger" data-bulk-action="delete" onClick={() => run(() => calls.removeMany(ids))}>
        <Icon name="trash" size={15} />
        {t('bulk.delete')}
      </button>
      <button type="button" class="vo-bulk__button" onClick={onDone}>
        {t('bulk.cancel')}
      </button>
      <span class="vo-bulk__hint">{t('bulk.hint')}</span>
      {menu?.kind === 'priority' && (
        <Menu
          x={menu.x}
          y={menu.y}
          onClose={() => setMenu(null)}
          entries={[1, 2, 3, 0].map((p) => ({
            key: `p${p}`,
            label: p === 0 ? t('priority.none') : t(`priority.p${p}`),
            icon: 'flag',
            run: () => run(() => calls.setPriorityMany(ids, p)),
          }))}
        />
      )}
      {menu?.kind === 'date' && (
        <DateMenu
          x={menu.x}
          y={menu.y}
          onClose={() => setMenu(null)}
          onPick={(date) => {
            setMenu(null);
            run(() => calls.reschedule(ids, date));
          }}
        />
      )}
    </div>
  );
}

// The task panel beside the list. This plain panel shows the task's row and closes; the editor of
// every field takes its place.
import { useI18n } from '../../frame/i18n';
import { Icon } from '../../ui/Icon';

export function TaskPanel({ taskId, onClose }: { taskId: string; onClose(): void }) {
  const { t } = useI18n();
  return (
    <aside class="vo-task-panel" data-task-panel={taskId} aria-label={t('task.open')}>
      <header class="vo-task-panel__head">
        <button type="button" class="vo-icon-button" aria-label={t('settings.close')} onClick={onClose}>
          <Icon name="close" size={18} />
        </button>
      </header>
    </aside>
  );
}

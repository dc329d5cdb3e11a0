// The task panel's "single task" button: puts the task on the focus timer and opens the timer page.
import { useI18n } from '../frame/i18n';
import { startFocus } from '../tasks/list/page';
import { Icon } from '../ui/Icon';

export function FocusButton({ taskId }: { taskId: string }) {
  const { t } = useI18n();
  return (
    <button type="button" class="vo-button vo-button--ghost vo-button--small" data-focus-task onClick={() => startFocus(taskId)}>
      <Icon name="focus" size={14} />
      {t('focus.enter')}
    </button>
  );
}

// The reminders switch of the settings' notifications section. Turning it on asks whether
// notifications are allowed; when they are not, the switch stays on and a toast says how to allow
// them.
import { useI18n } from '../frame/i18n';
import { useApp } from '../frame/app';
import { Switch } from '../ui/Switch';
import { showToast } from '../ui/toasts';
import { remindersAllowed } from './reminders';

export function RemindersSwitch({ on, onChange }: { on: boolean; onChange(on: boolean): Promise<void> }) {
  const app = useApp();
  const { t } = useI18n();
  return (
    <div class="vo-row">
      <div class="vo-row__text">
        <span class="vo-row__label" id="settings-reminders">
          {t('settings.reminders')}
        </span>
        <span class="vo-row__value">{t('settings.remindersHint')}</span>
      </div>
      <Switch
        on={on}
        aria-labelledby="settings-reminders"
        data-reminders-switch
        onChange={(next) => {
          void onChange(next).then(async () => {
            if (next && !(await remindersAllowed(app.bridge))) showToast(t('settings.remindersDenied'), 'danger');
          });
        }}
      />
    </div>
  );
}

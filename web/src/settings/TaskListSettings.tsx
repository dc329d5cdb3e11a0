// The task list rows of the settings' features section: completed tasks kept in the lists, and the
// future occurrences of repeating tasks shown ahead in Upcoming and the calendar.
import { useApp } from '../frame/app';
import { useI18n } from '../frame/i18n';
import { updatePreferences, usePreferences } from '../look/preferences';
import { SettingsGroup, SwitchRow } from './rows';

export function TaskListSettings() {
  const app = useApp();
  const { t } = useI18n();
  const prefs = usePreferences();
  if (!prefs) return null;
  return (
    <SettingsGroup name="task-lists" title={t('appSettings.listsGroup')}>
      <SwitchRow
        name="keepCompleted"
        label={t('settings.keepCompleted')}
        hint={t('settings.keepCompletedHint')}
        on={prefs.keepCompleted === true}
        onChange={(keepCompleted) => void updatePreferences(app.bridge, { keepCompleted })}
      />
      <SwitchRow
        name="repeatsAhead"
        label={t('repeatsAhead.title')}
        hint={t('repeatsAhead.hint')}
        on={prefs.repeatsAhead === true}
        onChange={(repeatsAhead) => void updatePreferences(app.bridge, { repeatsAhead })}
      />
    </SettingsGroup>
  );
}

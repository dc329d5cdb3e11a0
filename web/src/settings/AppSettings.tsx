// The app section's own rows: starting with the system (inside the desktop program), the keyboard
// cheat sheet and the page of what the app can do.
import { useEffect, useState } from 'preact/hooks';

import { commands } from '../bridge';
import { useApp } from '../frame/app';
import { useI18n } from '../frame/i18n';
import { navigate } from '../frame/router';
import { ShortcutsHelp } from '../tasks/TaskPages';
import { Button } from '../ui/Button';
import { Icon } from '../ui/Icon';
import { SettingRow, SettingsGroup, Switch } from './rows';

// The start-up switch names the system it runs on.
const autostartLabel = typeof navigator !== 'undefined' && /Windows/.test(navigator.userAgent) ? 'settings.autostart' : 'appSettings.autostartSystem';

export function AutostartSetting() {
  const app = useApp();
  const { t } = useI18n();
  const [on, setOn] = useState<boolean | null>(null);
  useEffect(() => {
    let current = true;
    commands(app.bridge)
      .autostartIsEnabled()
      .then((v) => current && setOn(v), () => {});
    return () => {
      current = false;
    };
  }, []);
  if (on === null) return null;
  const change = async (next: boolean) => {
    setOn(next);
    const c = commands(app.bridge);
    try {
      await (next ? c.autostartEnable() : c.autostartDisable());
    } catch {
      // The switch shows what the system holds now.
      setOn(await c.autostartIsEnabled().catch(() => !next));
    }
  };
  return (
    <SettingRow label={t(autostartLabel)} hint={t('appSettings.autostartHint')}>
      <Switch name="autostart" label={t(autostartLabel)} on={on} onChange={(next) => void change(next)} />
    </SettingRow>
  );
}

export function AppSettings() {
  const app = useApp();
  const { t } = useI18n();
  const [cheatSheet, setCheatSheet] = useState(false);
  return (
    <>
      {app.insideHost && (
        <SettingsGroup name="startup" title={t('appSettings.startupGroup')}>
          <AutostartSetting />
        </SettingsGroup>
      )}
      <SettingsGroup name="help-pages" title={t('appSettings.learnGroup')}>
        <SettingRow label={t('shortcuts.title')} hint={t('appSettings.shortcutsHint')}>
          <Button variant="ghost" onClick={() => setCheatSheet(true)} data-open-shortcuts>
            <Icon name="keyboard" size={16} />
            {t('appSettings.show')}
          </Button>
        </SettingRow>
        <SettingRow label={t('capabilities.title')} hint={t('appSettings.capabilitiesHint')}>
          <Button variant="ghost" onClick={() => navigate('/capabilities')} data-open-capabilities>
            {t('appSettings.open')}
            <Icon name="chevron" size={16} />
          </Button>
        </SettingRow>
      </SettingsGroup>
      {cheatSheet && <ShortcutsHelp onClose={() => setCheatSheet(false)} />}
    </>
  );
}

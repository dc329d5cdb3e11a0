// The settings row of the mini timer (inside the desktop program): whether it stands in for the
// main window while the focus timer runs.
import { useEffect, useState } from 'preact/hooks';

import { commands } from '../bridge';
import { useApp } from '../frame/app';
import { useI18n } from '../frame/i18n';
import { SettingsGroup, SwitchRow } from '../settings/rows';

export function MiniTimerSetting() {
  const app = useApp();
  const { t } = useI18n();
  const [on, setOn] = useState<boolean | null>(null);
  useEffect(() => {
    let current = true;
    app.bridge
      .call<Record<string, unknown>>('preferences.get')
      .then((p) => current && setOn(p?.miniTimer !== false), () => current && setOn(true));
    return () => {
      current = false;
    };
  }, []);
  if (on === null) return null;
  const change = (next: boolean) => {
    setOn(next);
    app.bridge.call('preferences.update', { patch: { miniTimer: next } }).catch(() => setOn(!next));
    if (!next) void commands(app.bridge).hideMiniTimer().catch(() => {});
  };
  return (
    <SettingsGroup name="focus" title={t('settings.focusGroup')}>
      <SwitchRow name="mini-timer" label={t('settings.miniTimer')} on={on} onChange={change} />
    </SettingsGroup>
  );
}

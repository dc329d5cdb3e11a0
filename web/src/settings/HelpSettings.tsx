// The help section: how to reach support and which version of the app this is.
import { useEffect, useState } from 'preact/hooks';

import { commands } from '../bridge';
import type { AppInfo } from '../bridge/commands';
import { useApp } from '../frame/app';
import { useI18n } from '../frame/i18n';
import { Button } from '../ui/Button';
import { SettingRow, SettingsGroup } from './rows';

export const supportAddress = 'support@vorsel.app';

export function HelpSettings() {
  const app = useApp();
  const { t } = useI18n();
  const [info, setInfo] = useState<AppInfo | null>(null);
  useEffect(() => {
    let current = true;
    commands(app.bridge)
      .appInfo()
      .then((i) => current && setInfo(i), () => {});
    return () => {
      current = false;
    };
  }, []);
  const mail = `mailto:${supportAddress}`;
  return (
    <div class="vo-settings__sections" data-settings-section="help">
      <SettingsGroup name="support" title={t('appSettings.supportGroup')}>
        <SettingRow label={t('appSettings.support')} hint={t('appSettings.supportHint', { address: supportAddress })}>
          {app.insideHost ? (
            <Button variant="ghost" onClick={() => void commands(app.bridge).openUrl(mail).catch(() => {})} data-support>
              {t('appSettings.writeToUs')}
            </Button>
          ) : (
            <a class="vo-button vo-button--ghost" href={mail} data-support>
              <span class="vo-button__label">{t('appSettings.writeToUs')}</span>
            </a>
          )}
        </SettingRow>
      </SettingsGroup>
      <SettingsGroup name="about" title={t('appSettings.aboutGroup')}>
        <SettingRow label={t('appSettings.version')} hint={info ? `Vorsel ${info.version}` : ''} />
      </SettingsGroup>
    </div>
  );
}

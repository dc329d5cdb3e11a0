// The passcode's row in the account settings: on or off, set or change it, turn it off.
import { useEffect, useState } from 'preact/hooks';

import { useApp } from '../frame/app';
import { useI18n } from '../frame/i18n';
import { useStore } from '../frame/store';
import { Button } from '../ui/Button';
import { showToast } from '../ui/toasts';
import { passcodeCalls, passcodeState } from './passcode';
import { PasscodeSetup } from './PasscodeSetup';
import './passcode.css';

export function PasscodeRow() {
  const app = useApp();
  const { t } = useI18n();
  const state = useStore(passcodeState);
  const [setting, setSetting] = useState(false);
  const calls = passcodeCalls(app.bridge);
  const on = state?.on ?? false;

  useEffect(() => {
    if (!state) calls.load().catch(() => {});
  }, []);

  const turnOff = () => calls.clear().catch((e: unknown) => showToast(e instanceof Error ? e.message : String(e), 'danger'));

  return (
    <div class="vo-row vo-row--passcode" data-row="passcode">
      <div class="vo-row__text">
        <span class="vo-row__label">{t('pin.title')}</span>
        <span class="vo-row__value" data-passcode-state>
          {on ? t('pin.on') : t('pin.off')}
        </span>
        <span class="vo-row__hint">{t('pin.hint')}</span>
      </div>
      <div class="vo-row__actions">
        {on && (
          <Button variant="ghost" onClick={turnOff} data-passcode-off>
            {t('pin.disable')}
          </Button>
        )}
        <Button variant="secondary" onClick={() => setSetting(true)} data-passcode-set>
          {on ? t('pin.change') : t('pin.enable')}
        </Button>
      </div>
      {setting && <PasscodeSetup onClose={() => setSetting(false)} />}
    </div>
  );
}

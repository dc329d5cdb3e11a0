// The setup dialog: a passcode typed twice. The first four digits are kept while the keypad asks
// again; a second entry that differs starts over with the mismatch message.
import { useState } from 'preact/hooks';

import { useApp } from '../frame/app';
import { useI18n } from '../frame/i18n';
import { Dialog } from '../ui/Dialog';
import { showToast } from '../ui/toasts';
import { passcodeCalls } from './passcode';
import { PinKeypad } from './PinKeypad';
import './passcode.css';

export function PasscodeSetup({ onClose }: { onClose(): void }) {
  const app = useApp();
  const { t } = useI18n();
  const [first, setFirst] = useState<string | null>(null);
  const [mismatch, setMismatch] = useState(false);
  const [saving, setSaving] = useState(false);

  const complete = async (code: string) => {
    if (first === null) {
      setFirst(code);
      setMismatch(false);
      return;
    }
    if (code !== first) {
      setFirst(null);
      setMismatch(true);
      return;
    }
    setSaving(true);
    try {
      await passcodeCalls(app.bridge).set(code);
      onClose();
    } catch (error) {
      setSaving(false);
      setFirst(null);
      showToast(error instanceof Error ? error.message : String(error), 'danger');
    }
  };

  return (
    <Dialog title={t('pin.title')} onClose={onClose} width={360}>
      <div class="vo-pin-setup" data-dialog="passcode-setup">
        <PinKeypad
          title={first === null ? t('pin.create') : t('pin.confirm')}
          message={mismatch ? t('pin.mismatch') : ''}
          tone={mismatch ? 'danger' : 'muted'}
          disabled={saving}
          onComplete={complete}
        />
      </div>
    </Dialog>
  );
}

// Signing out from the settings. The engine sends what is queued and then empties this device's
// copy of the account; when changes could not be sent it does nothing and says how many, and this
// asks: stay signed in (they go out once the service answers) or sign out and lose them knowingly.
import { useState } from 'preact/hooks';

import type { SignOutAnswer } from '../bridge';
import { useApp } from '../frame/app';
import { useI18n } from '../frame/i18n';
import { Alert } from '../ui/Alert';
import { Button } from '../ui/Button';
import { Dialog } from '../ui/Dialog';
import { showToast } from '../ui/toasts';

export function useSignOut() {
  const app = useApp();
  const [busy, setBusy] = useState(false);
  const [question, setQuestion] = useState<string | null>(null);

  // The gate follows a sign-out by itself; what is left is to say what it could not do.
  const settle = (answer: SignOutAnswer) => {
    if (!answer.signedOut) {
      setQuestion(answer.question);
      return;
    }
    setQuestion(null);
    if (answer.notice) showToast(answer.notice, 'danger');
  };

  const run = async (discard: boolean) => {
    setBusy(true);
    try {
      settle(await app.engine.signOut(true, discard));
    } catch (error) {
      console.error('[frame] signing out failed', error);
    } finally {
      setBusy(false);
    }
  };

  const dialog =
    question === null ? null : (
      <UnsentChangesDialog question={question} busy={busy} onStay={() => setQuestion(null)} onDiscard={() => void run(true)} />
    );
  return { busy: busy && question === null, start: () => void run(false), dialog };
}

function UnsentChangesDialog({ question, busy, onStay, onDiscard }: { question: string; busy: boolean; onStay(): void; onDiscard(): void }) {
  const { t } = useI18n();
  return (
    <Dialog title={t('signOut.title')} onClose={onStay}>
      <div class="vo-form" data-unsent-changes>
        <Alert>{question}</Alert>
        <p class="vo-note">{t('signOut.hint')}</p>
        <Button variant="primary" wide onClick={onStay} disabled={busy} data-autofocus>
          {t('signOut.stay')}
        </Button>
        <Button variant="danger" wide busy={busy} onClick={onDiscard}>
          {t('signOut.discard')}
        </Button>
      </div>
    </Dialog>
  );
}

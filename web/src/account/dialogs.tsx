// The account dialogs opened from the settings: password, e-mail, deleting the account, other
// devices, nickname and username. Each change of password or e-mail and the deletion are confirmed
// with a mailed code, unless the service mails none (then those steps are left out). Closing a
// dialog forgets what was typed in it.
import { useState } from 'preact/hooks';

import type { Profile } from '../bridge';
import { useApp } from '../frame/app';
import { useI18n } from '../frame/i18n';
import { Alert } from '../ui/Alert';
import { Button } from '../ui/Button';
import { Dialog } from '../ui/Dialog';
import { Field } from '../ui/Field';
import { showToast } from '../ui/toasts';
import { NO_CODE, useCodeless } from './codeless';
import { isCompleteCode, looksLikeEmail } from './input';
import { CodeField, ResendControl, UsernameField } from './parts';
import type { UsernameCheck } from './parts';

interface DialogProps {
  profile: Profile;
  onClose(): void;
}

function errorText(error: unknown, fallback: string): string {
  return error instanceof Error && error.message ? error.message : fallback;
}

// Runs one call with the dialog's busy flag and error line.
function useCall() {
  const { t } = useI18n();
  const [busy, setBusy] = useState(false);
  const [error, setError] = useState<string | null>(null);
  const run = async <T,>(call: () => Promise<T>): Promise<T | undefined> => {
    setBusy(true);
    setError(null);
    try {
      return await call();
    } catch (err) {
      setError(errorText(err, t('auth.genericError')));
      return undefined;
    } finally {
      setBusy(false);
    }
  };
  return { busy, error, setError, run };
}

function SendCodeStep({ email, label, onSend, busy, error, danger }: { email: string; label: string; onSend(): void; busy: boolean; error: string | null; danger?: boolean }) {
  const { t } = useI18n();
  return (
    <div class="vo-form">
      <p class="vo-note">{t('auth.sendCodeTo', { email })}</p>
      {error && <Alert>{error}</Alert>}
      <Button variant={danger ? 'danger' : 'primary'} wide busy={busy} onClick={onSend} data-autofocus>
        {label}
      </Button>
    </div>
  );
}

export function PasswordDialog({ profile, onClose }: DialogProps) {
  const app = useApp();
  const { t } = useI18n();
  const { busy, error, run } = useCall();
  const [sentAt, setSentAt] = useState(0);
  const [code, setCode] = useState('');
  const [password, setPassword] = useState('');
  const [repeat, setRepeat] = useState('');
  const codeless = useCodeless();

  const send = async () => {
    if ((await run(() => app.engine.passwordCode())) !== undefined) setSentAt(Date.now());
  };
  const resend = () => {
    setSentAt(Date.now());
    void run(() => app.engine.passwordCode());
  };
  const submit = async (e: Event) => {
    e.preventDefault();
    if ((!codeless && !isCompleteCode(code)) || !password || !repeat) return;
    const done = await run(() => app.engine.changePassword(codeless ? NO_CODE : code, password, repeat));
    if (!done) return;
    showToast(done.message, 'success');
    onClose();
  };

  return (
    <Dialog title={t('auth.changePassword')} onClose={onClose}>
      {codeless === null ? null : codeless ? (
        <form class="vo-form" onSubmit={submit} noValidate>
          <Field label={t('auth.newPassword')} type="password" revealable value={password} onValue={setPassword} autoComplete="new-password" hint={t('auth.passwordHint')} autoFocus />
          <Field label={t('auth.repeatPassword')} type="password" revealable value={repeat} onValue={setRepeat} autoComplete="new-password" />
          {error && <Alert>{error}</Alert>}
          <Button type="submit" variant="primary" wide busy={busy} disabled={!password || !repeat}>
            {t('auth.setPassword')}
          </Button>
        </form>
      ) : sentAt === 0 ? (
        <SendCodeStep email={profile.email} label={t('auth.sendCode')} onSend={send} busy={busy} error={error} />
      ) : (
        <form class="vo-form" onSubmit={submit} noValidate>
          <p class="vo-note">{t('auth.codeSent', { email: profile.email })}</p>
          <CodeField value={code} onValue={setCode} autoFocus />
          <Field label={t('auth.newPassword')} type="password" revealable value={password} onValue={setPassword} autoComplete="new-password" hint={t('auth.passwordHint')} />
          <Field label={t('auth.repeatPassword')} type="password" revealable value={repeat} onValue={setRepeat} autoComplete="new-password" />
          <ResendControl startedAt={sentAt} onResend={resend} />
          {error && <Alert>{error}</Alert>}
          <Button type="submit" variant="primary" wide busy={busy} disabled={!isCompleteCode(code) || !password || !repeat}>
            {t('auth.setPassword')}
          </Button>
        </form>
      )}
    </Dialog>
  );
}

export function EmailDialog({ profile, onClose }: DialogProps) {
  const app = useApp();
  const { t } = useI18n();
  const { busy, error, run } = useCall();
  const [step, setStep] = useState<'send' | 'current' | 'new'>('send');
  const [sentAt, setSentAt] = useState(0);
  const [code, setCode] = useState('');
  const [newEmail, setNewEmail] = useState('');
  const [newCode, setNewCode] = useState('');
  const codeless = useCodeless();

  const send = async () => {
    if ((await run(() => app.engine.emailCode())) === undefined) return;
    setSentAt(Date.now());
    setStep('current');
  };
  const resend = () => {
    setSentAt(Date.now());
    void run(() => app.engine.emailCode());
  };
  const switched = (message: string) => {
    showToast(message, 'success');
    onClose();
    // Everything that shows the address reads it again.
    setTimeout(() => location.reload(), 900);
  };
  const toNew = async (e: Event) => {
    e.preventDefault();
    if ((!codeless && !isCompleteCode(code)) || !looksLikeEmail(newEmail)) return;
    const answer = await run(() => app.engine.emailNew(codeless ? NO_CODE : code, newEmail));
    if (!answer) return;
    if (answer.codeless && answer.message) return switched(answer.message);
    setNewEmail(answer.email);
    setStep('new');
  };
  const confirm = async (e: Event) => {
    e.preventDefault();
    if (!isCompleteCode(newCode)) return;
    const done = await run(() => app.engine.changeEmail(newCode, newEmail));
    if (!done) return;
    switched(done.message);
  };

  return (
    <Dialog title={t('auth.changeEmail')} onClose={onClose}>
      {codeless && (
        <form class="vo-form" onSubmit={toNew} noValidate>
          <Field label={t('auth.newEmail')} type="email" value={newEmail} onValue={setNewEmail} autoComplete="email" autoFocus />
          {error && <Alert>{error}</Alert>}
          <Button type="submit" variant="primary" wide busy={busy} disabled={!looksLikeEmail(newEmail)}>
            {t('auth.changeEmail')}
          </Button>
        </form>
      )}
      {codeless === false && step === 'send' && <SendCodeStep email={profile.email} label={t('auth.sendCode')} onSend={send} busy={busy} error={error} />}
      {codeless === false && step === 'current' && (
        <form class="vo-form" onSubmit={toNew} noValidate>
          <p class="vo-note">{t('auth.codeSent', { email: profile.email })}</p>
          <CodeField value={code} onValue={setCode} autoFocus />
          <Field label={t('auth.newEmail')} type="email" value={newEmail} onValue={setNewEmail} autoComplete="email" />
          <ResendControl startedAt={sentAt} onResend={resend} />
          {error && <Alert>{error}</Alert>}
          <Button type="submit" variant="primary" wide busy={busy} disabled={!isCompleteCode(code) || !looksLikeEmail(newEmail)}>
            {t('auth.sendToNew')}
          </Button>
        </form>
      )}
      {codeless === false && step === 'new' && (
        <form class="vo-form" onSubmit={confirm} noValidate>
          <p class="vo-note">{t('auth.codeToNew', { email: newEmail })}</p>
          <CodeField value={newCode} onValue={setNewCode} autoFocus />
          {error && <Alert>{error}</Alert>}
          <Button type="submit" variant="primary" wide busy={busy} disabled={!isCompleteCode(newCode)}>
            {t('auth.confirm')}
          </Button>
        </form>
      )}
    </Dialog>
  );
}

export function DeleteAccountDialog({ profile, onClose }: DialogProps) {
  const app = useApp();
  const { t } = useI18n();
  const { busy, error, run } = useCall();
  const [sentAt, setSentAt] = useState(0);
  const [code, setCode] = useState('');
  const codeless = useCodeless();

  const send = async () => {
    if ((await run(() => app.engine.deleteCode())) !== undefined) setSentAt(Date.now());
  };
  const removeNow = () => void run(() => app.engine.deleteAccount(NO_CODE));
  const resend = () => {
    setSentAt(Date.now());
    void run(() => app.engine.deleteCode());
  };
  const submit = async (e: Event) => {
    e.preventDefault();
    if (!isCompleteCode(code)) return;
    // The engine signs out and wipes this device's copy; the gate then shows the sign-in screen.
    await run(() => app.engine.deleteAccount(code));
  };

  return (
    <Dialog title={t('auth.deleteAccount')} onClose={onClose}>
      {codeless === null ? null : sentAt === 0 ? (
        <div class="vo-form">
          <Alert>{t('auth.deleteAccountWarning', { email: profile.email })}</Alert>
          {error && <Alert>{error}</Alert>}
          <Button variant="danger" wide busy={busy} onClick={codeless ? removeNow : send} data-autofocus>
            {t(codeless ? 'auth.deleteAccountConfirm' : 'auth.deleteAccountSend')}
          </Button>
        </div>
      ) : (
        <form class="vo-form" onSubmit={submit} noValidate>
          <p class="vo-note">{t('auth.deleteAccountCodeSent', { email: profile.email })}</p>
          <CodeField value={code} onValue={setCode} autoFocus />
          <ResendControl startedAt={sentAt} onResend={resend} />
          {error && <Alert>{error}</Alert>}
          <Button type="submit" variant="danger" wide busy={busy} disabled={!isCompleteCode(code)}>
            {t('auth.deleteAccountConfirm')}
          </Button>
        </form>
      )}
    </Dialog>
  );
}

export function SessionsDialog({ onClose }: { onClose(): void }) {
  const app = useApp();
  const { t } = useI18n();
  const { busy, error, run } = useCall();
  const act = async () => {
    const done = await run(() => app.engine.revokeOtherSessions());
    if (!done) return;
    showToast(done.message, 'success');
    onClose();
  };
  return (
    <Dialog title={t('sessions.title')} onClose={onClose}>
      <div class="vo-form">
        <p class="vo-note">{t('sessions.hint')}</p>
        {error && <Alert>{error}</Alert>}
        <Button variant="primary" wide busy={busy} onClick={act} data-autofocus>
          {t('sessions.action')}
        </Button>
      </div>
    </Dialog>
  );
}

export function NameDialog({ profile, onClose }: DialogProps) {
  const app = useApp();
  const { t } = useI18n();
  const { busy, error, run } = useCall();
  const [name, setName] = useState(profile.name);
  const submit = async (e: Event) => {
    e.preventDefault();
    if (!name.trim()) return;
    const done = await run(() => app.engine.changeName(name));
    if (!done) return;
    app.profile.set(done.profile);
    showToast(done.message, 'success');
    onClose();
  };
  return (
    <Dialog title={t('auth.changeName')} onClose={onClose}>
      <form class="vo-form" onSubmit={submit} noValidate>
        <Field label={t('auth.name')} value={name} onValue={setName} maxLength={100} hint={t('auth.nameHint')} autoFocus />
        {error && <Alert>{error}</Alert>}
        <Button type="submit" variant="primary" wide busy={busy} disabled={!name.trim()}>
          {t('settings.save')}
        </Button>
      </form>
    </Dialog>
  );
}

export function UsernameDialog({ profile, onClose }: DialogProps) {
  const app = useApp();
  const { t } = useI18n();
  const { busy, error, run } = useCall();
  const [username, setUsername] = useState(profile.username ?? '');
  const [check, setCheck] = useState<UsernameCheck>({ state: 'unchecked', message: '' });
  const blocked = check.state === 'taken' || check.state === 'invalid';
  const changed = username !== '' && username !== (profile.username ?? '');
  const submit = async (e: Event) => {
    e.preventDefault();
    if (!changed) return;
    const done = await run(() => app.engine.changeUsername(username));
    if (!done) return;
    app.profile.set(done.profile);
    showToast(done.message, 'success');
    onClose();
  };
  return (
    <Dialog title={t('auth.changeUsername')} onClose={onClose}>
      <form class="vo-form" onSubmit={submit} noValidate>
        <UsernameField value={username} onValue={setUsername} current={profile.username} onCheck={setCheck} autoFocus />
        {error && <Alert>{error}</Alert>}
        <Button type="submit" variant="primary" wide busy={busy} disabled={!changed || blocked}>
          {t('settings.save')}
        </Button>
      </form>
    </Dialog>
  );
}

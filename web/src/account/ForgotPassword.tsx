// "/forgot-password": mails a link to set a new password. The answer reads the same whether or not
// the address has an account.
import { useState } from 'preact/hooks';

import { useApp } from '../frame/app';
import { useI18n } from '../frame/i18n';
import { followLink, navigate } from '../frame/router';
import { Alert } from '../ui/Alert';
import { Button } from '../ui/Button';
import { Field } from '../ui/Field';
import { useCodeless } from './codeless';
import { looksLikeEmail } from './input';
import { AuthCard } from './parts';

export function ForgotPassword() {
  const app = useApp();
  const { t } = useI18n();
  const [email, setEmail] = useState('');
  const [busy, setBusy] = useState(false);
  const [error, setError] = useState<string | null>(null);
  const [sent, setSent] = useState<{ message: string; hint: string } | null>(null);
  const codeless = useCodeless();

  const submit = async (e: Event) => {
    e.preventDefault();
    if (busy || !looksLikeEmail(email)) return;
    setBusy(true);
    setError(null);
    try {
      const answer = await app.engine.requestPasswordReset(email);
      // The program read the link itself: its page opens at once.
      if (answer.token) return navigate(`/reset-password?token=${encodeURIComponent(answer.token)}`);
      setSent(answer);
    } catch (err) {
      setError(err instanceof Error && err.message ? err.message : t('auth.genericError'));
    } finally {
      setBusy(false);
    }
  };

  return (
    <AuthCard screen="forgot-password" title={t('auth.forgotTitle')} subtitle={sent ? undefined : t(codeless ? 'localService.forgotSubtitle' : 'auth.forgotSubtitle')}>
      {sent ? (
        <div class="vo-form">
          <Alert tone="success">{sent.message}</Alert>
          <p class="vo-hint">{sent.hint}</p>
        </div>
      ) : (
        <form class="vo-form" onSubmit={submit} noValidate>
          <Field label={t('auth.email')} type="email" value={email} onValue={setEmail} name="email" autoComplete="email" autoFocus />
          {error && <Alert>{error}</Alert>}
          <Button type="submit" variant="primary" wide busy={busy} disabled={!looksLikeEmail(email)}>
            {codeless ? t('localService.resetNext') : t('auth.sendLink')}
          </Button>
        </form>
      )}
      <p class="vo-auth__switch">
        <a class="vo-link" href="/signin" onClick={(e) => followLink(e, '/signin')}>
          {t('auth.backToSignIn')}
        </a>
      </p>
    </AuthCard>
  );
}

// "/reset-password?token=…": sets a new password from the mailed link. Without a token the form is
// shown disabled with a way to ask for a new link.
import { useState } from 'preact/hooks';

import { useApp } from '../frame/app';
import { useI18n } from '../frame/i18n';
import { followLink, navigate } from '../frame/router';
import { Alert } from '../ui/Alert';
import { Button } from '../ui/Button';
import { Field } from '../ui/Field';
import { AuthCard } from './parts';

export function ResetPassword() {
  const app = useApp();
  const { t } = useI18n();
  const query = new URLSearchParams(location.search);
  const token = query.get('token') ?? '';
  const linkError = query.has('error');
  const [password, setPassword] = useState('');
  const [repeat, setRepeat] = useState('');
  const [busy, setBusy] = useState(false);
  const [error, setError] = useState<string | null>(token && linkError ? t('auth.resetInvalid') : null);
  const [done, setDone] = useState<string | null>(null);

  const submit = async (e: Event) => {
    e.preventDefault();
    if (busy || !token) return;
    setBusy(true);
    setError(null);
    try {
      setDone((await app.engine.resetPassword(token, password, repeat)).message);
    } catch (err) {
      setError(err instanceof Error && err.message ? err.message : t('auth.genericError'));
    } finally {
      setBusy(false);
    }
  };

  if (done) {
    return (
      <AuthCard screen="reset-password" title={t('auth.resetTitle')}>
        <div class="vo-form">
          <Alert tone="success">{done}</Alert>
          <Button variant="primary" wide onClick={() => navigate('/signin')} autoFocus>
            {t('auth.signIn')}
          </Button>
        </div>
      </AuthCard>
    );
  }

  return (
    <AuthCard screen="reset-password" title={t('auth.resetTitle')} subtitle={t('auth.resetSubtitle')}>
      <form class="vo-form" onSubmit={submit} noValidate>
        {!token && <Alert>{t('auth.resetInvalid')}</Alert>}
        <Field
          label={t('auth.newPassword')}
          type="password"
          revealable
          value={password}
          onValue={setPassword}
          autoComplete="new-password"
          hint={t('auth.passwordHint')}
          disabled={!token}
          autoFocus={!!token}
        />
        <Field
          label={t('auth.repeatPassword')}
          type="password"
          revealable
          value={repeat}
          onValue={setRepeat}
          autoComplete="new-password"
          disabled={!token}
        />
        {token && error && <Alert>{error}</Alert>}
        {token ? (
          <Button type="submit" variant="primary" wide busy={busy} disabled={!password || !repeat}>
            {t('auth.setPassword')}
          </Button>
        ) : (
          <a class="vo-button vo-button--primary vo-button--wide" href="/forgot-password" onClick={(e) => followLink(e, '/forgot-password')}>
            {t('auth.requestAgain')}
          </a>
        )}
      </form>
      <p class="vo-auth__switch">
        <a class="vo-link" href="/signin" onClick={(e) => followLink(e, '/signin')}>
          {t('auth.backToSignIn')}
        </a>
      </p>
    </AuthCard>
  );
}

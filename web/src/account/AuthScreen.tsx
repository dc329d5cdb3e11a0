// "/signin" and "/signup": one screen in two modes, in two steps. The credentials make the service
// mail a code; the code signs the user in. A reload during the code step comes back to it (for 15
// minutes) and asks for the password again.
import type { TargetedMouseEvent } from 'preact';
import { useEffect, useState } from 'preact/hooks';

import type { PendingAuth, SessionState } from '../bridge';
import { commands } from '../bridge';
import { useApp } from '../frame/app';
import { useI18n } from '../frame/i18n';
import { followLink, navigate } from '../frame/router';
import { Alert } from '../ui/Alert';
import { Button } from '../ui/Button';
import { Checkbox } from '../ui/Checkbox';
import { Field } from '../ui/Field';
import { Spinner } from '../ui/Spinner';
import { useCodeless } from './codeless';
import { isCompleteCode } from './input';
import { AuthCard, CodeField, ResendControl, UsernameField } from './parts';
import type { UsernameCheck } from './parts';
import { forgetPending, keepPending, keptPending } from './pending';

type Mode = 'signin' | 'signup';
type Step = 'checking' | 'credentials' | 'code';

function message(error: unknown, fallback: string): string {
  return error instanceof Error && error.message ? error.message : fallback;
}

export function AuthScreen({ mode }: { mode: Mode }) {
  // With a service that mails no codes the first step already signs in.
  const codeless = useCodeless();
  const app = useApp();
  const { t, locale } = useI18n();
  const [step, setStep] = useState<Step>('checking');
  const [name, setName] = useState('');
  const [username, setUsername] = useState('');
  const [usernameCheck, setUsernameCheck] = useState<UsernameCheck>({ state: 'unchecked', message: '' });
  const [email, setEmail] = useState('');
  const [password, setPassword] = useState('');
  const [referral, setReferral] = useState('');
  const [consent, setConsent] = useState(false);
  const [code, setCode] = useState('');
  const [error, setError] = useState<string | null>(null);
  const [busy, setBusy] = useState(false);
  const [restored, setRestored] = useState(false);
  const [sentAt, setSentAt] = useState(0);

  // A kept step of this mode brings the code step back.
  useEffect(() => {
    let current = true;
    app.engine.pending(mode, keptPending()).then(
      ({ pending }) => {
        if (!current) return;
        if (pending) {
          setEmail(pending.email);
          setName(pending.name);
          setUsername(pending.username ?? '');
          setSentAt(pending.at);
          setRestored(true);
          setStep('code');
        } else {
          setStep('credentials');
        }
      },
      () => current && setStep('credentials'),
    );
    return () => {
      current = false;
    };
  }, [mode]);

  const signedIn = (session: SessionState | undefined) => {
    forgetPending();
    if (session) app.session.set(session);
    navigate('/today');
  };

  const start = async () => {
    const answer =
      mode === 'signup'
        ? await app.engine.signUpStart({ name, username, email, password, consent })
        : await app.engine.signInStart(email, password);
    if (answer.codeless) return signedIn(answer.session);
    keepPending(answer.pending as PendingAuth);
    return answer;
  };

  const submitCredentials = async (e: Event) => {
    e.preventDefault();
    if (busy) return;
    setError(null);
    setBusy(true);
    try {
      const answer = await start();
      if (answer) {
        setCode('');
        setSentAt(Date.now());
        setRestored(false);
        setStep('code');
      }
    } catch (err) {
      setError(message(err, t('auth.genericError')));
    } finally {
      setBusy(false);
    }
  };

  const confirm = async (e: Event) => {
    e.preventDefault();
    if (busy || !isCompleteCode(code)) return;
    setError(null);
    setBusy(true);
    try {
      const { session } =
        mode === 'signup'
          ? await app.engine.signUpVerify({ name, username, email, password, code })
          : await app.engine.signInVerify(email, password, code);
      signedIn(session);
    } catch (err) {
      setError(message(err, t('auth.genericError')));
      setBusy(false);
    }
  };

  const resend = async () => {
    setSentAt(Date.now());
    setError(null);
    try {
      await start();
    } catch (err) {
      setError(message(err, t('auth.genericError')));
    }
  };

  const back = () => {
    forgetPending();
    setError(null);
    setCode('');
    setRestored(false);
    setStep('credentials');
  };

  if (step === 'checking') {
    return (
      <main class="vo-auth" data-screen={mode}>
        <Spinner size={20} />
      </main>
    );
  }

  if (step === 'code') {
    const ready = isCompleteCode(code) && password.length > 0;
    return (
      <AuthCard screen={`${mode}-code`} title={t('auth.codeTitle')} subtitle={t('auth.codeSent', { email })}>
        <form class="vo-form" onSubmit={confirm} noValidate>
          <CodeField value={code} onValue={setCode} autoFocus={!restored} />
          {restored && (
            <>
              <p class="vo-note">{t('auth.passwordAgain')}</p>
              <Field
                label={t('auth.password')}
                type="password"
                revealable
                value={password}
                onValue={setPassword}
                autoComplete="current-password"
                name="password"
                autoFocus
              />
            </>
          )}
          {error && <Alert>{error}</Alert>}
          <Button type="submit" variant="primary" wide busy={busy} disabled={!ready}>
            {mode === 'signup' ? t('auth.signUp') : t('auth.signIn')}
          </Button>
          <div class="vo-form__row">
            <Button variant="ghost" onClick={back}>
              {t('auth.back')}
            </Button>
            <ResendControl startedAt={sentAt} onResend={resend} />
          </div>
          <p class="vo-hint">{t('auth.codeHint')}</p>
        </form>
      </AuthCard>
    );
  }

  const signup = mode === 'signup';
  const usernameBlocks = usernameCheck.state === 'taken' || usernameCheck.state === 'invalid';
  const canStart = email.trim() !== '' && password !== '' && (!signup || (consent && username !== '' && !usernameBlocks));
  const policy = `${app.serviceOrigin}${locale === 'en' ? '/en/privacy' : '/privacy'}`;
  const [beforePolicy, afterPolicy] = t('auth.consent').split('{policy}');
  const openPolicy = (e: TargetedMouseEvent<HTMLAnchorElement>) => {
    e.preventDefault();
    commands(app.bridge)
      .openUrl(policy)
      .catch(() => {});
  };

  return (
    <AuthCard
      screen={mode}
      title={signup ? t('auth.signUpTitle') : t('auth.signInTitle')}
      subtitle={signup ? t('auth.signUpSubtitle') : t('auth.signInSubtitle')}
    >
      <form class="vo-form" onSubmit={submitCredentials} noValidate>
        {signup && (
          <>
            <Field label={t('auth.name')} value={name} onValue={setName} name="name" autoComplete="nickname" maxLength={100} autoFocus />
            <UsernameField value={username} onValue={setUsername} onCheck={setUsernameCheck} />
          </>
        )}
        <Field
          label={t('auth.email')}
          type="email"
          value={email}
          onValue={setEmail}
          name="email"
          autoComplete="email"
          autoFocus={!signup}
        />
        <Field
          label={t('auth.password')}
          type="password"
          revealable
          value={password}
          onValue={setPassword}
          name="password"
          autoComplete={signup ? 'new-password' : 'current-password'}
          hint={signup ? t('auth.passwordHint') : undefined}
        />
        {!signup && (
          <a class="vo-link vo-form__aside" href="/forgot-password" onClick={(e) => followLink(e, '/forgot-password')}>
            {t('auth.forgot')}
          </a>
        )}
        {signup && (
          <>
            <Field label={t('auth.referral')} value={referral} onValue={setReferral} name="referral" autoComplete="off" />
            <Checkbox checked={consent} onChange={setConsent}>
              {beforePolicy}
              <a class="vo-link" href={policy} onClick={openPolicy}>
                {t('auth.consentPolicy')}
              </a>
              {afterPolicy}
            </Checkbox>
          </>
        )}
        {error && <Alert>{error}</Alert>}
        <Button type="submit" variant="primary" wide busy={busy} disabled={!canStart}>
          {codeless ? t(signup ? 'auth.signUp' : 'auth.signIn') : t('auth.getCode')}
        </Button>
      </form>
      <p class="vo-auth__switch">
        {signup ? t('auth.haveAccount') : t('auth.noAccount')}{' '}
        <a class="vo-link" href={signup ? '/signin' : '/signup'} onClick={(e) => followLink(e, signup ? '/signin' : '/signup')}>
          {signup ? t('auth.toSignIn') : t('auth.toSignUp')}
        </a>
      </p>
    </AuthCard>
  );
}

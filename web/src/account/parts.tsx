// Pieces every account screen shares: the code field, the resend control, the username field and
// the card the sign-in screens sit in.
import type { ComponentChildren } from 'preact';
import { useEffect, useRef, useState } from 'preact/hooks';

import type { UsernameState } from '../bridge';
import { useApp } from '../frame/app';
import { useI18n } from '../frame/i18n';
import { Field } from '../ui/Field';
import { AppMark } from '../ui/Icon';
import { filterCode, filterUsernameInput, resendSecondsLeft } from './input';

export function AuthCard({ title, subtitle, children, screen }: { title: string; subtitle?: string; children: ComponentChildren; screen: string }) {
  return (
    <main class="vo-auth" data-screen={screen}>
      <div class="vo-auth__card vo-card">
        <div class="vo-auth__brand">
          <AppMark size={40} />
          <span class="vo-auth__product">Vorsel</span>
        </div>
        <h1 class="vo-title">{title}</h1>
        {subtitle && <p class="vo-subtitle">{subtitle}</p>}
        {children}
      </div>
    </main>
  );
}

export function CodeField({ value, onValue, autoFocus }: { value: string; onValue(code: string): void; autoFocus?: boolean }) {
  const { t } = useI18n();
  return (
    <Field
      label={t('auth.code')}
      value={value}
      onValue={onValue}
      filter={filterCode}
      name="code"
      inputMode="numeric"
      autoComplete="one-time-code"
      placeholder="······"
      autoFocus={autoFocus}
    />
  );
}

// Counts down from 60 seconds from `startedAt`; then offers to send the code again. A click sends
// it and the countdown starts over whatever the outcome.
export function ResendControl({ startedAt, onResend }: { startedAt: number; onResend(): void }) {
  const { t } = useI18n();
  const [now, setNow] = useState(Date.now());
  useEffect(() => {
    setNow(Date.now());
    const timer = setInterval(() => setNow(Date.now()), 1000);
    return () => clearInterval(timer);
  }, [startedAt]);
  const left = resendSecondsLeft(startedAt, now);
  if (left > 0) {
    return (
      <p class="vo-resend" data-resend="waiting">
        {t('auth.resendIn', { seconds: left })}
      </p>
    );
  }
  return (
    <p class="vo-resend">
      <button type="button" class="vo-link-button" data-resend="ready" onClick={onResend}>
        {t('auth.resend')}
      </button>
    </p>
  );
}

export interface UsernameCheck {
  state: UsernameState | 'unchecked';
  message: string;
}

// The username with its leading "@". While it is not empty (and differs from `current`), its
// availability is asked 400 ms after the last keystroke.
export function UsernameField({ value, onValue, current, onCheck, autoFocus }: { value: string; onValue(v: string): void; current?: string | null; onCheck(check: UsernameCheck): void; autoFocus?: boolean }) {
  const app = useApp();
  const { t } = useI18n();
  const [check, setCheck] = useState<UsernameCheck | null>(null);
  const asked = useRef(0);
  useEffect(() => {
    const question = ++asked.current;
    const settle = (c: UsernameCheck | null) => {
      if (question !== asked.current) return;
      setCheck(c);
      onCheck(c ?? { state: 'unchecked', message: '' });
    };
    settle(null);
    if (!value || value === current) return;
    const timer = setTimeout(() => {
      app.engine.usernameCheck(value).then(settle, () => settle({ state: 'unknown', message: t('auth.usernameUnchecked') }));
    }, 400);
    return () => clearTimeout(timer);
  }, [value, current]);
  const tone = !check ? 'muted' : check.state === 'free' ? 'success' : check.state === 'unknown' ? 'muted' : 'danger';
  return (
    <Field
      label={t('auth.username')}
      value={value}
      onValue={onValue}
      filter={filterUsernameInput}
      prefix="@"
      name="username"
      autoComplete="username"
      maxLength={30}
      autoCapitalize="off"
      spellcheck={false}
      autoFocus={autoFocus}
      message={{ text: check ? check.message : t('auth.usernameRules'), tone }}
    />
  );
}

// The lock screen: a modal over the whole window while the passcode is on and this page has not
// been opened yet. Only digits, Backspace and Tab reach anything; no shortcut of the app runs.
import { useEffect, useState } from 'preact/hooks';

import { useApp } from '../frame/app';
import { useI18n } from '../frame/i18n';
import { useStore } from '../frame/store';
import { Button } from '../ui/Button';
import { AppMark } from '../ui/Icon';
import { lockState, passcodeCalls, passcodeState, unlocked } from './passcode';
import { PinKeypad } from './PinKeypad';
import './passcode.css';

export function PasscodeLock() {
  const app = useApp();
  const { t } = useI18n();
  const state = useStore(passcodeState);
  const calls = passcodeCalls(app.bridge);
  const [wrong, setWrong] = useState(false);
  const [checking, setChecking] = useState(false);
  const [leaving, setLeaving] = useState(false);
  // The end of the running pause (a wall-clock instant) and the seconds shown for it.
  const [pausedUntil, setPausedUntil] = useState(() => Date.now() + (state?.pausedMs ?? 0));
  const [now, setNow] = useState(Date.now());

  // A pause that began before a reload or a restart goes on.
  useEffect(() => {
    calls.load().then((s) => setPausedUntil(Date.now() + s.pausedMs)).catch(() => {});
  }, []);

  const remaining = Math.max(0, pausedUntil - now);
  useEffect(() => {
    if (remaining <= 0) return;
    const timer = setInterval(() => setNow(Date.now()), 500);
    return () => clearInterval(timer);
  }, [remaining > 0]);

  // Every key but the keypad's and Tab stops here, before the app's own handlers; the browser still
  // does its part (Enter on the focused button).
  useEffect(() => {
    const stop = (e: KeyboardEvent) => {
      if (/^[0-9]$/.test(e.key) || e.key === 'Backspace' || e.key === 'Tab') return;
      e.stopImmediatePropagation();
      if (e.key === 'Escape') e.preventDefault();
    };
    addEventListener('keydown', stop, true);
    addEventListener('keypress', stop, true);
    return () => {
      removeEventListener('keydown', stop, true);
      removeEventListener('keypress', stop, true);
    };
  }, []);

  const check = async (code: string) => {
    setChecking(true);
    try {
      const answer = await calls.check(code);
      if (answer.ok) return;
      setWrong(true);
      setNow(Date.now());
      setPausedUntil(Date.now() + answer.pausedMs);
    } catch {
      setWrong(true);
    } finally {
      setChecking(false);
    }
  };

  const forgot = async () => {
    setLeaving(true);
    try {
      // Signing out takes the passcode with this device's copy of the account; the gate follows.
      await app.engine.signOut(true);
    } catch {
      // Still signed in: the lock stays.
    } finally {
      setLeaving(false);
      calls.load().catch(() => {});
    }
  };

  const paused = remaining > 0;
  const message = paused ? t('pin.pause', { seconds: Math.ceil(remaining / 1000) }) : wrong ? t('pin.wrong') : '';
  return (
    <div class="vo-lock" role="dialog" aria-modal="true" aria-label={t('pin.enter')} data-screen="passcode-lock">
      <div class="vo-lock__body">
        <AppMark size={52} />
        <PinKeypad
          title={t('pin.enter')}
          message={message}
          tone={paused || wrong ? 'danger' : 'muted'}
          disabled={paused || checking || leaving}
          onComplete={check}
          onDigit={() => setWrong(false)}
        />
        <Button variant="link" busy={leaving} title={t('pin.forgotHint')} onClick={forgot} data-pin-forgot>
          {t('pin.forgot')}
        </Button>
      </div>
    </div>
  );
}

// The signed-in frame's question: may it show the account yet? Reads the passcode once per page.
export function usePasscodeLock(): 'reading' | 'locked' | 'open' {
  const app = useApp();
  const state = useStore(passcodeState);
  const opened = useStore(unlocked);
  useEffect(() => {
    if (passcodeState.get() !== null) return;
    // An engine that cannot answer has no storage to read a passcode from.
    passcodeCalls(app.bridge)
      .load()
      .catch(() => passcodeState.set({ on: false, pausedMs: 0 }));
  }, []);
  return lockState(state, opened);
}

// The lock screen: a modal over the whole window while the passcode is on and this page has not
// been opened yet. Only digits, Backspace and Tab reach anything; no shortcut of the app runs.
import { useEffect, useRef, useState } from 'preact/hooks';

import { useSignOut } from '../account/SignOut';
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
  // The end of the running pause (a wall-clock instant) and the seconds shown for it.
  const [now, setNow] = useState(() => Date.now());
  const [pausedUntil, setPausedUntil] = useState(() => now + (state?.pausedMs ?? 0));

  // The pause and the clock it is shown against are read at one instant, so a pause of nothing
  // leaves nothing to wait for.
  const pauseFor = (ms: number) => {
    const at = Date.now();
    setNow(at);
    setPausedUntil(at + ms);
  };

  // A pause that began before a reload or a restart goes on.
  useEffect(() => {
    calls.load().then((s) => pauseFor(s.pausedMs)).catch(() => {});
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
      pauseFor(answer.pausedMs);
    } catch {
      setWrong(true);
    } finally {
      setChecking(false);
    }
  };

  // Forgetting the code signs out with this device's copy of the account (the engine removes the
  // passcode with it); unsent changes are asked about as in the settings. Once a try ends the
  // passcode is read again, so a new sign-in does not meet a lock that is gone.
  const signOut = useSignOut();
  const leaving = signOut.busy;
  const wasLeaving = useRef(false);
  useEffect(() => {
    if (wasLeaving.current && !leaving) calls.load().catch(() => {});
    wasLeaving.current = leaving;
  }, [leaving]);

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
        <Button variant="link" busy={leaving} title={t('pin.forgotHint')} onClick={signOut.start} data-pin-forgot>
          {t('pin.forgot')}
        </Button>
      </div>
      {signOut.dialog}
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

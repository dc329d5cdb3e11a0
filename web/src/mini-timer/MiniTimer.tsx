// The mini focus-timer window: a small clock that stands in for the main window while the timer
// runs and the main window is in the background. It shows the state the main window last sent,
// moves a running clock on by itself, and asks the main window to pause or resume.
import { useEffect, useLayoutEffect, useState } from 'preact/hooks';

import type { Bridge } from '../bridge';
import { commands } from '../bridge';
import { dragRegionPress } from '../frame/dragRegion';
import { useI18n } from '../frame/i18n';
import { formatClock, isMiniState, shownMs } from './clock';
import type { MiniState } from './clock';

export const MINI_STATE = 'vorsel://mini-state';
export const MINI_REQUEST = 'vorsel://mini-request';
export const MINI_COMMAND = 'vorsel://mini-command';
const REDRAW_MS = 250;

export function MiniTimer({ bridge }: { bridge: Bridge }) {
  const { t } = useI18n();
  const [state, setState] = useState<MiniState | null>(null);
  const [now, setNow] = useState(() => Date.now());

  useLayoutEffect(() => {
    const off = bridge.on(MINI_STATE, (payload) => {
      if (!isMiniState(payload)) return;
      setState(payload);
      setNow(Date.now());
    });
    void bridge.emitTo('main', MINI_REQUEST, null).catch(() => {});
    return off;
  }, [bridge]);

  const running = state?.running ?? false;
  useEffect(() => {
    if (!running) return;
    const timer = setInterval(() => setNow(Date.now()), REDRAW_MS);
    return () => clearInterval(timer);
  }, [running, state]);

  if (!state) return null;
  const toggleLabel = t(state.running ? 'focus.pause' : 'focus.resume');
  const tone = state.onBreak ? 'break' : state.running ? 'running' : 'paused';
  return (
    <div class="vo-mini" data-testid="mini-timer" data-state={tone} data-drag-region onMouseDown={dragRegionPress(bridge)}>
      <div class="vo-mini__text">
        <div class={`vo-mini__clock vo-mini__clock--${tone}`} data-testid="mini-clock">
          {formatClock(shownMs(state, now))}
        </div>
        <div class="vo-mini__title" data-testid="mini-title">
          {state.onBreak ? t('focus.breakTime') : state.title}
        </div>
      </div>
      <button
        type="button"
        class="vo-mini__toggle"
        data-testid="mini-toggle"
        aria-label={toggleLabel}
        title={toggleLabel}
        onClick={() => void bridge.emitTo('main', MINI_COMMAND, { action: 'toggle' }).catch(() => {})}
      >
        {state.running ? (
          <svg viewBox="0 0 16 16" width="14" height="14" aria-hidden="true">
            <rect x="3.5" y="2.5" width="3" height="11" rx="1" fill="currentColor" />
            <rect x="9.5" y="2.5" width="3" height="11" rx="1" fill="currentColor" />
          </svg>
        ) : (
          <svg viewBox="0 0 16 16" width="14" height="14" aria-hidden="true">
            <path d="M4.5 2.8v10.4a.6.6 0 0 0 .9.5l8.2-5.2a.6.6 0 0 0 0-1L5.4 2.3a.6.6 0 0 0-.9.5z" fill="currentColor" />
          </svg>
        )}
      </button>
      <button type="button" class="vo-mini__back" data-testid="mini-back" onClick={() => void commands(bridge).focusMain().catch(() => {})}>
        {t('focus.backToApp')}
      </button>
    </div>
  );
}

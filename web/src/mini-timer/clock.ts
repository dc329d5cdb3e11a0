// The mini timer's clock between two states: the state carries the values of the instant `at`, and
// a running clock moves on from there by itself.
import type { MiniState } from '../focus/api';

export type { MiniState };

export function isMiniState(value: unknown): value is MiniState {
  const v = value as MiniState | null;
  return (
    !!v &&
    typeof v === 'object' &&
    typeof v.title === 'string' &&
    typeof v.running === 'boolean' &&
    (v.remainingMs === null || typeof v.remainingMs === 'number') &&
    typeof v.elapsedMs === 'number' &&
    typeof v.at === 'number' &&
    typeof v.onBreak === 'boolean'
  );
}

// What the clock shows at `now`: a stopwatch counts up from `elapsedMs`, a countdown down from
// `remainingMs` to zero.
export function shownMs(state: MiniState, now: number): number {
  const d = state.running ? Math.max(0, now - state.at) : 0;
  return state.remainingMs === null ? state.elapsedMs + d : Math.max(0, state.remainingMs - d);
}

// "m:ss", or "h:mm:ss" from an hour on, in whole seconds.
export function formatClock(ms: number): string {
  const s = Math.floor(Math.max(0, ms) / 1000);
  const h = Math.floor(s / 3600);
  const m = Math.floor((s % 3600) / 60);
  const sec = String(s % 60).padStart(2, '0');
  return h > 0 ? `${h}:${String(m).padStart(2, '0')}:${sec}` : `${Math.floor(s / 60)}:${sec}`;
}

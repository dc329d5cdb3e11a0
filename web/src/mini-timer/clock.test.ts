import { describe, expect, it } from 'vitest';

import { formatClock, shownMs } from './clock';
import type { MiniState } from './clock';

describe('the mini timer clock', () => {
  const at = 1_000_000;
  const state = (s: Partial<MiniState>): MiniState => ({ title: 'Essay', running: true, remainingMs: null, elapsedMs: 0, at, onBreak: false, ...s });

  it.each([
    ['a running stopwatch moves on', state({ elapsedMs: 59_000 }), 1_000, '1:00'],
    ['a running countdown counts down', state({ remainingMs: 25 * 60_000 }), 61_000, '23:59'],
    ['a countdown stops at zero', state({ remainingMs: 2_000 }), 10_000, '0:00'],
    ['a paused clock stands still', state({ running: false, remainingMs: 90_000 }), 30_000, '1:30'],
    ['an hour and more shows hours', state({ elapsedMs: 3_600_000 + 5 * 60_000 + 7_000 }), 0, '1:05:07'],
  ])('%s', (_name, s, later, shown) => {
    expect(formatClock(shownMs(s, at + later))).toBe(shown);
  });
});

// The passcode as one page sees it: whether it is on (read at load, refreshed by every set or
// clear made here), and whether this page has been unlocked, which lasts for the page's life.
import type { Bridge } from '../bridge';
import { createStore } from '../frame/store';
import type { Store } from '../frame/store';

export interface PasscodeState {
  on: boolean;
  pausedMs: number;
}

export interface CheckAnswer {
  ok: boolean;
  pausedMs: number;
}

// Null until the engine has answered.
export const passcodeState: Store<PasscodeState | null> = createStore<PasscodeState | null>(null);
// True once a right entry opened this page; the page never locks again by itself.
export const unlocked: Store<boolean> = createStore(false);

export function passcodeCalls(bridge: Bridge) {
  const keep = (s: PasscodeState) => {
    passcodeState.set(s);
    return s;
  };
  return {
    load: () => bridge.call<PasscodeState>('passcode.state').then(keep),
    // Whoever just chose the code has this page open: it does not lock in their face.
    set: (code: string) =>
      bridge.call<PasscodeState>('passcode.set', { code }).then((s) => {
        unlocked.set(true);
        return keep(s);
      }),
    clear: () => bridge.call<PasscodeState>('passcode.clear').then(keep),
    check: async (code: string) => {
      const answer = await bridge.call<CheckAnswer>('passcode.check', { code });
      if (answer.ok) unlocked.set(true);
      return answer;
    },
  };
}

// Whether the signed-in frame may show the account: 'reading' until the engine answered, 'locked'
// while the passcode is on and this page was not opened, else 'open'.
export function lockState(state: PasscodeState | null, opened: boolean): 'reading' | 'locked' | 'open' {
  if (state === null) return 'reading';
  return state.on && !opened ? 'locked' : 'open';
}

// What the timer page reads from the engine and the calls it makes. The engine runs the timer: its
// modes, cycles, time up and the time recorded on the task; the page shows the view it pushes.
import type { Bridge } from '../bridge';

export type FocusMode = 'estimate' | 'pomodoro' | 'cycles' | 'stopwatch';

// The state the mini timer mirrors.
export interface MiniState {
  title: string;
  running: boolean;
  remainingMs: number | null;
  elapsedMs: number;
  at: number;
  onBreak: boolean;
}

export interface FocusView {
  attachCount: number;
  taskId: string | null;
  task: { id: string; title: string; project: { name: string; color: string | null } | null } | null;
  title: string;
  mode: FocusMode;
  modes: { mode: FocusMode; label: string; current: boolean }[];
  clock: string;
  tone: 'up' | 'running' | 'paused';
  line: string | null;
  running: boolean;
  workRunning: boolean;
  onBreak: boolean;
  timeUp: boolean;
  toggle: 'start' | 'pause' | 'resume';
  minutes: { value: number; shorter: boolean; longer: boolean };
  plan: { work: number; count: number; done: number; label: string };
  ambient: boolean;
  mini: MiniState | null;
}

export interface FocusAlert {
  title: string;
  body: string;
}

export interface Candidates {
  rows: { id: string; title: string; date: string | null; overdue: boolean }[];
  empty: string | null;
}

// A number field's text as typed; an empty field keeps the value.
type Field = string | number | null;

export function focusCalls(b: Bridge) {
  return {
    view: () => b.call<FocusView>('focus.view'),
    attach: (taskId: string) => b.call<FocusView>('focus.attach', { taskId }),
    detach: () => b.call<FocusView>('focus.detach'),
    toggle: () => b.call<FocusView>('focus.toggle'),
    restart: (mode?: FocusMode) => b.call<FocusView>('focus.restart', mode ? { mode } : {}),
    setMinutes: (value: Field) => b.call<FocusView>('focus.setMinutes', { value }),
    stepMinutes: (delta: 5 | -5) => b.call<FocusView>('focus.stepMinutes', { delta }),
    setBreakPlan: (work: Field, count: Field) => b.call<FocusView>('focus.setBreakPlan', { work, count }),
    skipBreak: () => b.call<FocusView>('focus.skipBreak'),
    complete: () => b.call<{ sound: boolean } | null>('focus.complete'),
    pageVisible: (visible: boolean) => b.call<FocusView>('focus.pageVisible', { visible }),
  };
}

export type FocusCalls = ReturnType<typeof focusCalls>;

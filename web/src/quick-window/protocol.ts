import type { ParseValues } from '../tasks/panel/calls';

// The events between the quick-add window and the main window, and the quick window's own state.
export const QUICK_OPEN = 'vorsel://quick-open';
export const QUICK_FOCUS = 'vorsel://quick-focus';
export const QUICK_CONTEXT_REQUEST = 'vorsel://quick-context-request';
export const QUICK_CONTEXT = 'vorsel://quick-context';
export const QUICK_CREATE = 'vorsel://quick-create';
export const QUICK_DONE = 'vorsel://quick-done';

// The pin flag, shared by every window's local storage: "1" pinned; anything else is not.
export const PINNED_KEY = 'vorsel:quickPinned';

// How long "Added" shows before the window goes (or, pinned, is ready for the next task).
export const ADDED_PAUSE_MS = 450;
// Without an answer by then, the main window is not running signed in.
export const SIGN_IN_AFTER_MS = 1500;

export type QuickStatus = 'idle' | 'sending' | 'added' | 'signin';

export interface QuickChip {
  kind: 'date' | 'time' | 'recurrence' | 'duration' | 'priority' | 'tag';
  label: string;
}

export interface QuickParse {
  title: string;
  chips: QuickChip[];
  // What the text says, as the form's starting values.
  values: ParseValues;
}

export function readPinned(value: unknown): boolean {
  return value === '1';
}

// The pending sign-in step as the window keeps it: in its own session storage, so a reload of the
// window finds it and closing the window forgets it. Whether a kept record still holds is the
// engine's call ("auth.pending").
import type { PendingAuth } from '../bridge';
import { readSession, removeSession, writeSession } from '../frame/storage';

export const pendingKey = 'vorsel:pending-auth';

export function keptPending(): unknown {
  const text = readSession(pendingKey);
  if (text === null) return null;
  try {
    return JSON.parse(text);
  } catch {
    return null;
  }
}

export function keepPending(record: PendingAuth): void {
  writeSession(pendingKey, JSON.stringify(record));
}

export function forgetPending(): void {
  removeSession(pendingKey);
}

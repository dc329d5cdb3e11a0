import { describe, expect, it } from 'vitest';

import { followReminderSounds, remindersAllowed } from './reminders';

function fakeBridge() {
  const handlers = new Map<string, (payload: unknown) => void>();
  return {
    on(event: string, handler: (payload: unknown) => void) {
      handlers.set(event, handler);
      return () => handlers.delete(event);
    },
    emit(event: string, payload: unknown) {
      handlers.get(event)?.(payload);
    },
  };
}

describe('reminders in the main window', () => {
  it('plays the named sound of each silent batch, and nothing for the system sound or an unknown name', () => {
    const bridge = fakeBridge();
    const played: string[] = [];
    const off = followReminderSounds(bridge, (c) => played.push(c));
    bridge.emit('reminders.sound', { sound: 'bell' });
    bridge.emit('reminders.sound', { sound: 'custom' });
    bridge.emit('reminders.sound', { sound: 'default' });
    bridge.emit('reminders.sound', { sound: 'siren' });
    bridge.emit('reminders.sound', null);
    off();
    bridge.emit('reminders.sound', { sound: 'pop' });
    expect(played).toEqual(['bell', 'custom']);
  });

  it('counts only a granted answer as allowed', async () => {
    const answering = (answer: unknown) => ({ call: async () => answer as never });
    expect(await remindersAllowed(answering({ granted: true }))).toBe(true);
    expect(await remindersAllowed(answering({ granted: false }))).toBe(false);
    expect(await remindersAllowed(answering(null))).toBe(false);
    expect(await remindersAllowed({ call: async () => Promise.reject(new Error('no account')) })).toBe(false);
  });
});

// Reminders as the main window takes part in them: the engine shows the notifications; the page
// plays the chosen sound once for a check that showed them silently, and the settings ask whether
// notifications are allowed when reminders are switched on.
import { useEffect } from 'preact/hooks';

import type { Bridge } from '../bridge';
import { useApp } from '../frame/app';
import { readSoundChoice, sound } from '../sound/sound';
import type { SoundChoice } from '../sound/sound';

export const REMINDER_SOUND_EVENT = 'reminders.sound';

type Listen = Pick<Bridge, 'on'>;
type Call = Pick<Bridge, 'call'>;

// Plays the sound each `reminders.sound` event names; returns the function that stops listening.
export function followReminderSounds(bridge: Listen, play: (choice: SoundChoice) => void = (c) => sound.playReminderSound(c)): () => void {
  return bridge.on(REMINDER_SOUND_EVENT, (payload) => {
    const choice = readSoundChoice((payload as { sound?: unknown } | null)?.sound);
    if (choice !== 'default') play(choice);
  });
}

// Whether the desktop's notification service lets reminders through; a failed call counts as no.
export async function remindersAllowed(bridge: Call): Promise<boolean> {
  try {
    const answer = await bridge.call<{ granted?: boolean }>('reminders.permission');
    return answer?.granted === true;
  } catch {
    return false;
  }
}

// The main shell's part: reminder sounds play for as long as it is mounted.
export function useReminderSounds(): void {
  const app = useApp();
  useEffect(() => followReminderSounds(app.bridge), []);
}

// Whether the sidebar offers the habits section: the `habits` preference, as the engine reads it.
import { useLive } from '../tasks/live';
import type { HabitSettings } from './api';

export function useHabitsShown(): boolean {
  return useLive<HabitSettings>('habits.settings')?.habits === true;
}

// What the engine answers for the habits section, and the calls it takes.
import type { Bridge } from '../bridge';

export type HabitKind = 'daily' | 'weekdays' | 'weekends' | 'weekly' | 'days' | 'timesPerWeek' | 'everyNDays';
export type Weekday = 'MO' | 'TU' | 'WE' | 'TH' | 'FR' | 'SA' | 'SU';

export interface Schedule {
  kind: HabitKind;
  day?: Weekday;
  days?: Weekday[];
  times?: number;
  n?: number;
}

export interface StripDay {
  date: string;
  state: 'done' | 'skipped' | 'missed' | 'due' | 'off';
  weekday: string;
  label: string;
}

export interface HabitCard {
  id: string;
  title: string;
  projectId: string | null;
  schedule: Schedule | null;
  scheduleText: string;
  next: string | null;
  strip: StripDay[];
  current: number;
  currentText: string;
  best: string;
  total: number;
  doneToday: string | null;
  canComplete: boolean;
  doneLabel: string;
}

export interface HabitsPageView {
  enabled: boolean;
  title: string;
  overall: { title: string; count: number; text: string; hint: string };
  habits: HabitCard[];
  addMore: string;
  newHabit: string;
  empty: { text: string; action: string } | null;
}

export interface HabitSettings {
  habits: boolean;
  habitAutoSkip: boolean;
}

export interface HabitTemplate {
  id: string;
  emoji: string;
  name: string;
  title: string;
  schedule: Schedule;
}

export interface HabitDialogView {
  title: string;
  habit: { id: string; title: string; schedule: Schedule } | null;
  templates: HabitTemplate[];
  kinds: { kind: HabitKind; label: string }[];
  weekdays: { code: Weekday; label: string }[];
  defaultDay: Weekday;
  texts: Record<string, string>;
}

export function habitCalls(b: Bridge) {
  return {
    create: (title: string, schedule: Schedule, projectId: string | null) =>
      b.call<{ id: string } | null>('habits.create', { title, schedule, projectId }),
    update: (id: string, title: string, schedule: Schedule) => b.call<{ ok: boolean }>('habits.update', { id, title, schedule }),
    describe: (schedule: Schedule) => b.call<{ text: string }>('habits.describe', { schedule }),
    complete: (id: string) => b.call<{ sound: boolean } | null>('tasks.complete', { id }),
    remove: (id: string) => b.call<{ ok: boolean }>('tasks.remove', { id }),
    setPreference: (patch: Partial<HabitSettings>) => b.call('preferences.update', { patch }),
  };
}

// The schedule the habit dialog holds while the user edits it: switching the kind keeps the other
// kinds' choices, so going back and forth loses nothing.
import type { HabitKind, Schedule, Weekday } from './api';

export interface Draft {
  kind: HabitKind;
  day: Weekday;
  days: Weekday[];
  times: number;
  n: number;
}

const order: Weekday[] = ['MO', 'TU', 'WE', 'TH', 'FR', 'SA', 'SU'];

export function draftFrom(schedule: Schedule | null | undefined, today: Weekday): Draft {
  return {
    kind: schedule?.kind ?? 'daily',
    day: schedule?.day ?? today,
    days: schedule?.days?.length ? [...schedule.days] : [today],
    times: schedule?.times ?? 3,
    n: schedule?.n ?? 2,
  };
}

// The schedule to send: only the field its kind has.
export function scheduleOf(d: Draft): Schedule {
  switch (d.kind) {
    case 'weekly':
      return { kind: d.kind, day: d.day };
    case 'days':
      return { kind: d.kind, days: order.filter((w) => d.days.includes(w)) };
    case 'timesPerWeek':
      return { kind: d.kind, times: d.times };
    case 'everyNDays':
      return { kind: d.kind, n: d.n };
    default:
      return { kind: d.kind };
  }
}

export function toggleDay(days: Weekday[], day: Weekday): Weekday[] {
  return days.includes(day) ? days.filter((d) => d !== day) : order.filter((d) => d === day || days.includes(d));
}

export function clampCount(value: number, min: number, max: number): number {
  return Math.min(max, Math.max(min, Math.round(value)));
}

// The dialog's main button is on when the title is not blank and a days schedule has a day.
export function canSave(title: string, d: Draft): boolean {
  return title.trim().length > 0 && (d.kind !== 'days' || d.days.length > 0);
}

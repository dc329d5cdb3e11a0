// The dates a calendar grid shows: a week from Monday, or the whole weeks that hold a month.
import { addDays } from '../list/page';

function weekdayIndex(date: string): number {
  const [y, m, d] = date.split('-').map(Number);
  return (new Date(Date.UTC(y, m - 1, d)).getUTCDay() + 6) % 7; // Monday 0 … Sunday 6
}

export function mondayOf(date: string): string {
  return addDays(date, -weekdayIndex(date));
}

export interface CalendarRange {
  from: string;
  to: string;
  // The month the grid is about ("YYYY-MM").
  month: string;
  // The first day of the month `step` months away.
  shiftMonth(step: number): string;
}

export function calendarRange(mode: 'week' | 'month', date: string): CalendarRange {
  const month = date.slice(0, 7);
  const shiftMonth = (step: number) => {
    const y = Number(month.slice(0, 4));
    const m = Number(month.slice(5, 7)) - 1 + step;
    const t = new Date(Date.UTC(y, m, 1));
    return t.toISOString().slice(0, 10);
  };
  if (mode === 'week') {
    const from = mondayOf(date);
    return { from, to: addDays(from, 6), month: addDays(from, 3).slice(0, 7), shiftMonth };
  }
  const first = `${month}-01`;
  const from = mondayOf(first);
  const next = shiftMonth(1);
  const last = addDays(next, -1);
  const weeks = Math.ceil((weekdayIndex(first) + Number(last.slice(8))) / 7);
  return { from, to: addDays(from, weeks * 7 - 1), month, shiftMonth };
}

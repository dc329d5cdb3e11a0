import { describe, expect, it } from 'vitest';

import { calendarRange, mondayOf } from './calendarGrid';

describe('calendar grids', () => {
  it('a week runs from Monday to Sunday', () => {
    expect(mondayOf('2026-09-14')).toBe('2026-09-14');
    expect(mondayOf('2026-09-20')).toBe('2026-09-14');
    const week = calendarRange('week', '2026-10-01');
    expect([week.from, week.to, week.month]).toEqual(['2026-09-28', '2026-10-04', '2026-10']);
  });

  it.each([
    // September 2026 starts on a Tuesday and has 30 days: five weeks.
    ['2026-09-14', '2026-08-31', '2026-10-04'],
    // February 2027 starts on a Monday and has 28 days: exactly four weeks.
    ['2027-02-10', '2027-02-01', '2027-02-28'],
    // August 2026 starts on a Saturday and has 31 days: six weeks.
    ['2026-08-05', '2026-07-27', '2026-09-06'],
  ])('the month of %s spans %s to %s', (date, from, to) => {
    const r = calendarRange('month', date);
    expect([r.from, r.to]).toEqual([from, to]);
  });

  it('months shift across years', () => {
    expect(calendarRange('month', '2026-12-05').shiftMonth(1)).toBe('2027-01-01');
    expect(calendarRange('month', '2026-01-05').shiftMonth(-1)).toBe('2025-12-01');
  });
});

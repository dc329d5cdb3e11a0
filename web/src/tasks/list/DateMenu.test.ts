import { describe, expect, it } from 'vitest';

import { nextWeekAfter, weekendAfter } from './DateMenu';
import { addDays } from './page';

describe('quick dates', () => {
  // 2026-09-14 is a Monday.
  it.each([
    ['2026-09-14', '2026-09-19', '2026-09-21'],
    ['2026-09-18', '2026-09-19', '2026-09-21'], // Friday
    ['2026-09-19', '2026-09-26', '2026-09-21'], // Saturday: the Saturday after
    ['2026-09-20', '2026-09-26', '2026-09-21'], // Sunday
  ])('from %s the weekend is %s and next week %s', (today, weekend, week) => {
    expect(weekendAfter(today)).toBe(weekend);
    expect(nextWeekAfter(today)).toBe(week);
  });

  it('adds days across months and years', () => {
    expect(addDays('2026-12-31', 1)).toBe('2027-01-01');
    expect(addDays('2028-02-28', 1)).toBe('2028-02-29');
    expect(addDays('2026-03-01', -1)).toBe('2026-02-28');
  });
});

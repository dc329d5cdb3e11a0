import { describe, expect, it } from 'vitest';

import { canSave, draftFrom, scheduleOf, toggleDay } from './schedule';

describe('the habit dialog schedule', () => {
  it('sends only the field of the chosen kind and keeps the others for switching back', () => {
    const d = draftFrom({ kind: 'timesPerWeek', times: 3 }, 'WE');
    expect(scheduleOf(d)).toEqual({ kind: 'timesPerWeek', times: 3 });
    expect(scheduleOf({ ...d, kind: 'weekly' })).toEqual({ kind: 'weekly', day: 'WE' });
    expect(scheduleOf({ ...d, kind: 'days' })).toEqual({ kind: 'days', days: ['WE'] });
    expect(scheduleOf({ ...d, kind: 'everyNDays' })).toEqual({ kind: 'everyNDays', n: 2 });
    expect(scheduleOf({ ...d, kind: 'weekends' })).toEqual({ kind: 'weekends' });
  });

  it('keeps picked days Monday first and needs a day and a title to save', () => {
    let days = toggleDay(['FR'], 'MO');
    expect(days).toEqual(['MO', 'FR']);
    days = toggleDay(days, 'FR');
    expect(days).toEqual(['MO']);
    const d = { ...draftFrom(null, 'MO'), kind: 'days' as const, days: [] };
    expect(canSave('Read', d)).toBe(false);
    expect(canSave('  ', { ...d, days: ['MO' as const] })).toBe(false);
    expect(canSave('Read', { ...d, days: ['MO' as const] })).toBe(true);
  });
});

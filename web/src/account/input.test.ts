import { describe, expect, it } from 'vitest';

import { filterCode, filterUsernameInput, isCompleteCode, looksLikeEmail, resendSecondsLeft } from './input';

describe('code input', () => {
  it('keeps digits only, at most six', () => {
    const cases: [string, string][] = [
      ['12a34b56c7', '123456'],
      ['', ''],
      ['abc', ''],
      [' 12 34 ', '1234'],
      ['١٢٣', ''], // other scripts' digits are not code digits
      ['0000001', '000000'],
      ['12-34-56', '123456'],
    ];
    for (const [typed, kept] of cases) expect(filterCode(typed), typed).toBe(kept);
  });

  it('confirms only with exactly six digits', () => {
    expect(isCompleteCode('12345')).toBe(false);
    expect(isCompleteCode('123456')).toBe(true);
    expect(isCompleteCode('12345a')).toBe(false);
  });
});

describe('username input', () => {
  it('drops white space and "@" as they are typed', () => {
    expect(filterUsernameInput('@anna')).toBe('anna');
    expect(filterUsernameInput('an na\t@x')).toBe('annax');
    expect(filterUsernameInput('ёжик\u00a0ёж')).toBe('ёжикёж');
  });
});

describe('resend countdown', () => {
  it('counts down from 60 in whole seconds and then stays at 0', () => {
    const start = 1_000_000;
    expect(resendSecondsLeft(start, start)).toBe(60);
    expect(resendSecondsLeft(start, start + 999)).toBe(60);
    expect(resendSecondsLeft(start, start + 1000)).toBe(59);
    expect(resendSecondsLeft(start, start + 59_999)).toBe(1);
    expect(resendSecondsLeft(start, start + 60_000)).toBe(0);
    expect(resendSecondsLeft(start, start + 3_600_000)).toBe(0);
    // A clock that went back does not add time.
    expect(resendSecondsLeft(start, start - 5000)).toBe(60);
  });
});

describe('forgot-password address', () => {
  it('needs an "@"', () => {
    expect(looksLikeEmail('anna')).toBe(false);
    expect(looksLikeEmail('anna@x')).toBe(true);
  });
});

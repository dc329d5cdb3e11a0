import { describe, expect, it } from 'vitest';

import { notesAppMode, windowMode } from './mode';

describe('window mode', () => {
  it('tests the query words in order', () => {
    expect(windowMode('')).toBe('main');
    expect(windowMode('?quick-add')).toBe('quick-add');
    expect(windowMode('?quick-add&notes-app')).toBe('quick-add');
    expect(windowMode('?mini-timer')).toBe('mini-timer');
    expect(windowMode('?text-file')).toBe('text-file');
    expect(windowMode('?notes-app')).toBe('main');
    expect(notesAppMode('?notes-app')).toBe(true);
  });
});

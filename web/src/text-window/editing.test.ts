import { describe, expect, it } from 'vitest';

import { caretPosition, codePointCount, findMatch, findTextFromSelection, replaceAllLiteral } from './editing';

describe('find', () => {
  const text = 'a.c abc A.C (x) $1 [a] a.c';
  it.each([
    // query, matchCase, from, backward, expected start (or null)
    ['a.c', false, 0, false, 0],
    ['a.c', false, 1, false, 8], // "abc" is not a match: the dot is literal
    ['a.c', true, 1, false, 23], // "A.C" differs in case
    ['a.c', false, 24, false, 0], // past the last match: wraps to the first
    ['a.c', false, 26, true, 23], // backward: the last one ending at or before 26
    ['a.c', false, 2, true, 23], // backward before the first: wraps to the last
    ['(x)', false, 0, false, 12],
    ['$1', false, 0, false, 16],
    ['[a]', false, 0, false, 19],
    ['zzz', false, 0, false, null],
    ['', false, 0, false, null],
  ])('%s (case %s) from %i backward %s', (query, matchCase, from, backward, expected) => {
    const m = findMatch(text, query, matchCase, from, backward);
    expect(m ? m.start : null).toBe(expected);
    if (m) expect(m.end - m.start).toBe(query.length);
  });

  it('ignores case in Cyrillic too', () => {
    expect(findMatch('Привет, ПРИВЕТ', 'привет', false, 1, false)).toEqual({ start: 8, end: 14 });
    expect(findMatch('Привет, ПРИВЕТ', 'привет', true, 1, false)).toBeNull();
  });
});

describe('replace all', () => {
  it.each([
    ['a.b a.b axb', 'a.b', '$1', false, '$1 $1 axb'],
    ['cost: X', 'x', '$& and $$', false, 'cost: $& and $$'],
    ['Ёлка ёлка', 'ёлка', 'ель', true, 'Ёлка ель'],
  ])('%s: %s → %s', (text, query, replacement, matchCase, expected) => {
    expect(replaceAllLiteral(text, query, replacement, matchCase)).toBe(expected);
  });
});

describe('caret and count', () => {
  const text = 'ab\n😀x\n';
  it.each([
    [0, 1, 1],
    [2, 1, 3],
    [3, 2, 1],
    [5, 2, 2], // after the emoji: one character, two code units
    [6, 2, 3],
    [7, 3, 1],
  ])('offset %i is line %i column %i', (offset, line, column) => {
    expect(caretPosition(text, offset)).toEqual({ line, column });
  });

  it('counts code points', () => {
    expect(codePointCount(text)).toBe(6);
    expect(codePointCount('')).toBe(0);
  });

  it('takes a one-line selection as the find text', () => {
    expect(findTextFromSelection(text, 0, 2)).toBe('ab');
    expect(findTextFromSelection(text, 1, 4)).toBeNull();
    expect(findTextFromSelection(text, 1, 1)).toBeNull();
  });
});

import { describe, expect, it } from 'vitest';

import type { Selection } from './selection';
import { clickRow, emptySelection, escapeStep, moveSelection, neighbourOf, pickedInOrder, pruneSelection, selectNeighbour } from './selection';

const order = ['a', 'b', 'c', 'd', 'e'];
const plain = { toggle: false, range: false };
const ctrl = { toggle: true, range: false };
const shift = { toggle: false, range: true };

describe('row clicks', () => {
  it('a plain click selects the row, clears the picks and opens the panel', () => {
    const picked = { selected: 'a', picked: ['a', 'c'], anchor: 'c' };
    expect(clickRow(picked, 'd', plain, order)).toEqual({ selection: { selected: 'd', picked: [], anchor: 'd' }, open: true });
  });

  it('Ctrl-click adds a row and a second Ctrl-click takes it out again', () => {
    let s = clickRow(emptySelection, 'b', ctrl, order).selection;
    s = clickRow(s, 'd', ctrl, order).selection;
    expect(s.picked).toEqual(['b', 'd']);
    s = clickRow(s, 'b', ctrl, order).selection;
    expect(s.picked).toEqual(['d']);
    expect(clickRow(s, 'e', ctrl, order).open).toBe(false);
  });

  it.each([
    ['downwards', 'b', 'd', ['b', 'c', 'd']],
    ['upwards', 'd', 'a', ['a', 'b', 'c', 'd']],
    ['onto itself', 'c', 'c', ['c']],
  ])('Shift-click picks the range from the last selected row %s', (_, from, to, range) => {
    const start = clickRow(emptySelection, from, plain, order).selection;
    const { selection, open } = clickRow(start, to, shift, order);
    expect(pickedInOrder(selection, order)).toEqual(range);
    expect(open).toBe(false);
  });

  it('a second Shift-click re-ranges from the same anchor and keeps Ctrl picks', () => {
    let s = clickRow(emptySelection, 'e', ctrl, order).selection; // picks e, anchor e
    s = clickRow(s, 'b', plain, order).selection; // clears picks
    s = clickRow(s, 'a', ctrl, order).selection; // a picked, anchor a
    s = clickRow(s, 'c', shift, order).selection;
    expect(pickedInOrder(s, order)).toEqual(['a', 'b', 'c']);
    s = clickRow(s, 'b', shift, order).selection;
    expect(s.anchor).toBe('a');
    expect(pickedInOrder(s, order)).toEqual(['a', 'b', 'c']);
  });

  it('Shift-click with nothing selected picks just that row', () => {
    expect(clickRow(emptySelection, 'c', shift, order).selection.picked).toEqual(['c']);
  });
});

describe('moving the selection', () => {
  it('Down from nothing takes the first row, Up the last', () => {
    expect(moveSelection(emptySelection, 1, order).selected).toBe('a');
    expect(moveSelection(emptySelection, -1, order).selected).toBe('e');
  });

  it('stops at both ends', () => {
    const first = { selected: 'a', picked: [], anchor: 'a' };
    const last = { selected: 'e', picked: [], anchor: 'e' };
    expect(moveSelection(first, -1, order).selected).toBe('a');
    expect(moveSelection(last, 1, order).selected).toBe('e');
    expect(moveSelection(first, 1, order)).toEqual({ selected: 'b', picked: [], anchor: 'b' });
  });

  it('keeps the picks while moving', () => {
    expect(moveSelection({ selected: 'b', picked: ['d'], anchor: 'b' }, 1, order).picked).toEqual(['d']);
  });

  it('an empty list has nothing to select', () => {
    expect(moveSelection({ selected: 'x', picked: [], anchor: 'x' }, 1, []).selected).toBeNull();
  });

  it('a leaving row hands the selection to the next row, or the previous at the end', () => {
    expect(neighbourOf('c', order)).toBe('d');
    expect(neighbourOf('e', order)).toBe('d');
    expect(neighbourOf('a', ['a'])).toBeNull();
    expect(neighbourOf('z', order)).toBeNull();
    expect(selectNeighbour({ selected: 'c', picked: [], anchor: 'c' }, 'c', order).selected).toBe('d');
    // Another row leaving does not move the selection.
    expect(selectNeighbour({ selected: 'a', picked: [], anchor: 'a' }, 'c', order).selected).toBe('a');
  });
});

describe('Esc and pruning', () => {
  it.each<[Selection, boolean, string]>([
    [{ selected: 'a', picked: ['b'], anchor: 'a' }, true, 'clear-picks'],
    [{ selected: 'a', picked: [], anchor: 'a' }, true, 'close-panel'],
    [{ selected: 'a', picked: [], anchor: 'a' }, false, 'clear-selection'],
    [emptySelection, false, 'nothing'],
  ])('%o with panel open %s → %s', (s, panel, step) => {
    expect(escapeStep(s, panel)).toBe(step);
  });

  it('drops picks and the selection of rows that left the list', () => {
    const s = { selected: 'c', picked: ['b', 'c', 'e'], anchor: 'b' };
    expect(pruneSelection(s, ['a', 'c', 'd'])).toEqual({ selected: 'c', picked: ['c'], anchor: 'c' });
    expect(pruneSelection(s, ['a'])).toEqual({ selected: null, picked: [], anchor: null });
    expect(pruneSelection(s, ['a'], true).selected).toBe('c');
    expect(pruneSelection(s, order)).toBe(s);
  });
});

import { describe, expect, it } from 'vitest';

import { dropTarget, gapAt, previewOrder, rowAtY } from './drag';

describe('dropping a dragged row', () => {
  it.each([
    // from, gap, length → to
    [0, 0, 4, null], // before itself
    [0, 1, 4, null], // after itself
    [0, 2, 4, 1],
    [0, 4, 4, 3], // to the end
    [3, 0, 4, 0], // to the top
    [3, 3, 4, null],
    [3, 4, 4, null],
    [1, 3, 4, 2],
    [2, 1, 4, 1],
    [2, 9, 4, 3], // a gap past the end is the end
    [2, -3, 4, 0],
    [5, 0, 4, null], // a row that is not in the list
  ])('from %i into gap %i of %i rows ends at %o', (from, gap, length, to) => {
    expect(dropTarget(from, gap, length)).toBe(to);
  });

  it('agrees with the preview of the list', () => {
    const list = ['a', 'b', 'c', 'd'];
    expect(previewOrder(list, 0, gapAt(2, true))).toEqual(['b', 'c', 'a', 'd']);
    expect(previewOrder(list, 3, gapAt(0, false))).toEqual(['d', 'a', 'b', 'c']);
    expect(previewOrder(list, 1, gapAt(1, true))).toEqual(list);
    for (let from = 0; from < list.length; from++) {
      for (let gap = 0; gap <= list.length; gap++) {
        const to = dropTarget(from, gap, list.length);
        const shown = previewOrder(list, from, gap);
        expect(shown.indexOf(list[from])).toBe(to ?? from);
      }
    }
  });
});

describe('the row under the pointer', () => {
  const rows = [
    { top: 0, height: 40 },
    { top: 40, height: 40 },
    { top: 80, height: 60 }, // a taller row with unfolded subtasks
    { top: 140, height: 40 },
  ];

  it.each([
    [-20, 0, false],
    [0, 0, false],
    [19, 0, false],
    [20, 0, true],
    [41, 1, false],
    [109, 2, false],
    [110, 2, true],
    [179, 3, true],
    [500, 3, true],
  ])('y=%i is over row %i, lower half %s', (y, index, lowerHalf) => {
    expect(rowAtY(y, rows)).toEqual({ index, lowerHalf });
  });

  it('an empty list has no row', () => {
    expect(rowAtY(10, [])).toBeNull();
  });
});

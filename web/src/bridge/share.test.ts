import { describe, expect, it } from 'vitest';

import { share } from './share';

const row = (id: string, title: string) => ({ id, title, tags: [{ id: 't1', name: 'home' }] });

describe('keeping the unchanged parts of a new result', () => {
  it('gives back the previous result when nothing changed', () => {
    const before = { rows: [row('a', 'A'), row('b', 'B')], count: 2 };
    expect(share(before, JSON.parse(JSON.stringify(before)))).toBe(before);
  });

  it('keeps every row a new row was put before, matched by id', () => {
    const before = { rows: [row('a', 'A'), row('b', 'B')], count: 2 };
    const after = share(before, { rows: [row('n', 'New'), row('a', 'A'), row('b', 'B')], count: 3 });
    expect(after).not.toBe(before);
    expect(after.count).toBe(3);
    expect(after.rows.map((r) => r.title)).toEqual(['New', 'A', 'B']);
    expect(after.rows[1]).toBe(before.rows[0]);
    expect(after.rows[2]).toBe(before.rows[1]);
  });

  it.each([
    ['a changed field', { id: 'a', title: 'A2', tags: [{ id: 't1', name: 'home' }] }],
    ['a field gone', { id: 'a', tags: [{ id: 't1', name: 'home' }] }],
    ['a field added', { id: 'a', title: 'A', tags: [{ id: 't1', name: 'home' }], due: null }],
    ['a change deep inside', { id: 'a', title: 'A', tags: [{ id: 't1', name: 'work' }] }],
  ])('takes the new row for %s, and keeps its unchanged parts', (_, changed) => {
    const before = { rows: [row('a', 'A'), row('b', 'B')] };
    const after = share(before, { rows: [changed, row('b', 'B')] });
    expect(after.rows[0]).toEqual(changed);
    expect(after.rows[0]).not.toBe(before.rows[0]);
    expect(after.rows[1]).toBe(before.rows[1]);
  });

  it('handles values of another shape, lists without ids and nothing before', () => {
    expect(share(undefined, { a: 1 })).toEqual({ a: 1 });
    expect(share({ a: 1 }, [1, 2])).toEqual([1, 2]);
    const list = [1, 2, 3];
    expect(share(list, [1, 2, 3])).toBe(list);
    expect(share(list, [1, 2])).toEqual([1, 2]);
    expect(share({ a: null }, { a: 0 })).toEqual({ a: 0 });
  });
});

import { describe, expect, it } from 'vitest';

import { KeySequence, sequenceWindowMs, typingTarget } from './keys';
import type { KeyInput } from './keys';

function key(code: string, extra: Partial<KeyInput> = {}): KeyInput {
  const key = code.startsWith('Key') ? code.slice(3).toLowerCase() : code.startsWith('Digit') ? code.slice(5) : code;
  return { key, code, ctrl: false, meta: false, shift: false, alt: false, ...extra };
}

describe('G sequences', () => {
  it.each([
    ['KeyT', '/today'],
    ['KeyI', '/inbox'],
    ['KeyU', '/upcoming'],
    ['KeyC', '/calendar'],
    ['KeyL', '/logbook'],
    ['KeyN', '/notes'],
    ['KeyH', '/habits'],
    ['KeyS', '/stats'],
  ])('G then %s opens %s', (code, path) => {
    const k = new KeySequence();
    expect(k.press(key('KeyG'), 1000)).toBeNull();
    expect(k.pending(1500)).toBe(true);
    expect(k.press(key(code), 1000 + sequenceWindowMs)).toEqual({ kind: 'go', path });
  });

  it('a second key after 900 ms is read on its own', () => {
    const k = new KeySequence();
    k.press(key('KeyG'), 0);
    expect(k.pending(sequenceWindowMs + 1)).toBe(false);
    expect(k.press(key('KeyT'), sequenceWindowMs + 1)).toEqual({ kind: 'date', when: 'today' });
    expect(k.press(key('KeyN'), sequenceWindowMs + 2)).toEqual({ kind: 'quick-add' });
  });

  it('the sequence ends with its second key, whatever it was', () => {
    const k = new KeySequence();
    k.press(key('KeyG'), 0);
    expect(k.press(key('KeyJ'), 10)).toEqual({ kind: 'move', delta: 1 });
    expect(k.press(key('KeyT'), 20)).toEqual({ kind: 'date', when: 'today' });
  });

  it('works by key position in the Russian layout', () => {
    const k = new KeySequence();
    expect(k.press({ key: 'п', code: 'KeyG', ctrl: false, meta: false, shift: false, alt: false }, 0)).toBeNull();
    expect(k.press({ key: 'г', code: 'KeyU', ctrl: false, meta: false, shift: false, alt: false }, 100)).toEqual({ kind: 'go', path: '/upcoming' });
  });

  it('a modifier press cancels a pending G', () => {
    const k = new KeySequence();
    k.press(key('KeyG'), 0);
    expect(k.press(key('KeyZ', { ctrl: true }), 10)).toEqual({ kind: 'undo' });
    expect(k.press(key('KeyT'), 20)).toEqual({ kind: 'date', when: 'today' });
  });
});

describe('single keys', () => {
  it.each([
    [key('KeyZ', { ctrl: true }), { kind: 'undo' }],
    [key('KeyZ', { meta: true }), { kind: 'undo' }],
    [key('KeyZ', { ctrl: true, shift: true }), null],
    [key('Comma', { ctrl: true }), { kind: 'settings' }],
    [{ ...key('Slash', { shift: true }), key: '?' }, { kind: 'help' }],
    [key('KeyQ'), { kind: 'quick-add' }],
    [key('KeyN'), { kind: 'quick-add' }],
    [key('ArrowDown'), { kind: 'move', delta: 1 }],
    [key('KeyJ'), { kind: 'move', delta: 1 }],
    [key('ArrowUp'), { kind: 'move', delta: -1 }],
    [key('KeyK'), { kind: 'move', delta: -1 }],
    [key('Escape'), { kind: 'escape' }],
    [key('Enter'), { kind: 'open' }],
    [key('KeyE'), { kind: 'open' }],
    [key('KeyO'), { kind: 'open' }],
    [{ ...key('Space'), key: ' ' }, { kind: 'complete' }],
    [key('Delete'), { kind: 'delete' }],
    [key('Backspace'), { kind: 'delete' }],
    [key('KeyF'), { kind: 'focus' }],
    [key('KeyT'), { kind: 'date', when: 'today' }],
    [key('KeyT', { shift: true }), { kind: 'date', when: 'tomorrow' }],
    [key('KeyD'), { kind: 'duplicate' }],
    [key('Digit0'), { kind: 'priority', value: 0 }],
    [key('Digit3'), { kind: 'priority', value: 3 }],
    [key('Digit4'), null],
    [key('KeyX'), null],
    [key('KeyT', { alt: true }), null],
    [key('KeyD', { ctrl: true }), null],
  ])('%o → %o', (input, command) => {
    expect(new KeySequence().press(input as KeyInput, 0)).toEqual(command);
  });
});

describe('text fields keep their keys', () => {
  it('inputs, text areas and editable elements are typing targets; check boxes are not', () => {
    const input = document.createElement('input');
    const box = document.createElement('input');
    box.type = 'checkbox';
    const area = document.createElement('textarea');
    const div = document.createElement('div');
    const editable = document.createElement('div');
    editable.setAttribute('contenteditable', 'true');
    const inside = document.createElement('span');
    editable.append(inside);
    document.body.append(editable, div);
    expect(typingTarget(input)).toBe(true);
    expect(typingTarget(area)).toBe(true);
    expect(typingTarget(box)).toBe(false);
    expect(typingTarget(div)).toBe(false);
    expect(typingTarget(null)).toBe(false);
    expect(typingTarget(editable)).toBe(true);
    expect(typingTarget(inside)).toBe(true);
  });
});

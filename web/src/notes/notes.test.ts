import { describe, expect, it, vi } from 'vitest';

import type { Bridge } from '../bridge';
import { handleNoteCreate } from './handover';
import { dropIndex } from './reorder';
import { isPaletteKey } from './SearchPalette';

describe('a dragged note or block', () => {
  // The middles of the other items, top to bottom.
  const middles = [10, 30, 50];
  it.each([
    [0, 0],
    [15, 1],
    [30, 1], // on a middle: not yet past it
    [31, 2],
    [99, 3],
  ])('dropped at y=%i ends at index %i', (y, to) => {
    expect(dropIndex(middles, y)).toBe(to);
  });
});

describe('the palette key', () => {
  const key = (init: KeyboardEventInit) => new KeyboardEvent('keydown', init);
  it.each([
    [{ code: 'KeyK', key: 'k', ctrlKey: true }, true],
    [{ code: 'KeyK', key: 'л', ctrlKey: true }, true], // Russian layout
    [{ code: 'KeyK', key: 'k', metaKey: true }, true],
    [{ code: 'KeyK', key: 'K', ctrlKey: true, shiftKey: true }, false],
    [{ code: 'KeyK', key: 'k', ctrlKey: true, altKey: true }, false],
    [{ code: 'KeyK', key: 'k' }, false],
  ])('%o → %s', (init, opens) => {
    expect(isPaletteKey(key(init))).toBe(opens);
  });
});

describe('a note handed over by another window', () => {
  function bridge(made: unknown) {
    const calls: { cmd: string; args: unknown }[] = [];
    const fake = {
      call: vi.fn(async (cmd: string, args: unknown) => {
        calls.push({ cmd, args });
        if (made instanceof Error) throw made;
        return made;
      }),
      emitTo: vi.fn(async () => null),
    };
    return { fake: fake as unknown as Bridge, calls, emitTo: fake.emitTo };
  }

  it('is made and answered with ok', async () => {
    const b = bridge({ id: 'n1' });
    await handleNoteCreate(b.fake, { title: 'Файл', body: 'текст', from: 'txt-3' });
    expect(b.calls).toEqual([{ cmd: 'notes.createFromText', args: { title: 'Файл', body: 'текст' } }]);
    expect(b.emitTo).toHaveBeenCalledWith('txt-3', 'vorsel://note-done', { ok: true });
  });

  it.each([
    ['the engine made nothing', null],
    ['the call failed', new Error('closed')],
  ])('answers not ok when %s', async (_, made) => {
    const b = bridge(made);
    await handleNoteCreate(b.fake, { title: 'Файл', body: 'текст', from: 'txt-3' });
    expect(b.emitTo).toHaveBeenCalledWith('txt-3', 'vorsel://note-done', { ok: false });
  });

  it('makes nothing from a malformed request, and answers it when it can', async () => {
    const noSender = bridge({ id: 'n1' });
    await handleNoteCreate(noSender.fake, { title: 'x', body: 'y' });
    expect(noSender.calls).toEqual([]);
    expect(noSender.emitTo).not.toHaveBeenCalled();
    const noBody = bridge({ id: 'n1' });
    await handleNoteCreate(noBody.fake, { title: 'x', from: 'txt-1' });
    expect(noBody.calls).toEqual([]);
    expect(noBody.emitTo).toHaveBeenCalledWith('txt-1', 'vorsel://note-done', { ok: false });
  });
});

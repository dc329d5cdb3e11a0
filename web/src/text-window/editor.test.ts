import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';

import { NativeError } from '../bridge';
import { TextEditor } from './editor';
import type { TextHost } from './host';
import { Surface } from './surface';

// jsdom lays nothing out; the surface's measuring only needs these to answer.
Range.prototype.getClientRects = () => [] as unknown as DOMRectList;
Range.prototype.getBoundingClientRect = () => new DOMRect();

// The host's side as the window sees it: each command answers what the test says.
function fakeHost(overrides: Partial<Record<keyof TextHost, (...args: never[]) => unknown>> = {}) {
  const host = {
    read: vi.fn(async () => ({ name: 'a.txt', text: 'first', encoding: 'UTF-8', crlf: true })),
    write: vi.fn(async () => ({ name: 'a.txt', encoding: 'UTF-8' })),
    pick: vi.fn(async () => null),
    saveAs: vi.fn(async () => null),
    setState: vi.fn(async () => null),
    close: vi.fn(async () => null),
    newWindow: vi.fn(async () => null),
    notesList: vi.fn(async () => null),
    view: vi.fn(async () => ({ wrap: true, zoom: 100 })),
    setView: vi.fn(async (patch: { zoom?: number; wrap?: boolean }) => ({ wrap: true, zoom: 100, ...patch })),
    noteFromText: vi.fn(async (text: string) => ({ title: text.split('\n')[0], body: '' })),
    dateTime: vi.fn(async () => ({ text: '08.03.2025, 14:05' })),
    sendNote: vi.fn(async () => null),
    ...overrides,
  };
  return host;
}

function editorWith(host: ReturnType<typeof fakeHost>) {
  const editor = new TextEditor({
    host: host as unknown as TextHost,
    t: (key, values) => (values ? `${key} ${JSON.stringify(values)}` : key),
    locale: 'ru',
    label: 'txt-3',
    view: { wrap: true, zoom: 100 },
    changed: () => {},
    inBrowser: false,
  });
  const parent = document.createElement('div');
  document.body.appendChild(parent);
  editor.surface = new Surface(
    parent,
    { wrap: true, fontSizePx: 15, editable: true },
    { docChanged: () => editor.docChanged(), selectionMoved: () => editor.caretMoved() },
  );
  return editor;
}

// Replaces the whole text, as typing over it would.
function type(editor: TextEditor, text: string) {
  editor.surface!.replace(0, editor.doc.length, text);
}

// Waits until the editor asks its save question.
async function questionAsked(editor: TextEditor) {
  await vi.waitFor(() => expect(editor.question).not.toBeNull());
}

describe('text window', () => {
  it('reads its file at start and reports the title and dirty flag', async () => {
    const host = fakeHost();
    const editor = editorWith(host);
    await editor.start();
    expect(editor.text).toBe('first');
    expect(editor.editable).toBe(true);
    expect(host.setState).toHaveBeenLastCalledWith('a.txt — Vorsel', false);
    type(editor, 'first!');
    expect(host.setState).toHaveBeenLastCalledWith('*a.txt — Vorsel', true);
    type(editor, 'first');
    expect(host.setState).toHaveBeenLastCalledWith('a.txt — Vorsel', false);
  });

  it.each([
    ['too-large', 'too-large'],
    ['Permission denied', 'unreadable'],
  ])('a first read failing with %s stays read-only with status %s', async (error, status) => {
    const editor = editorWith(fakeHost({ read: async () => Promise.reject(new NativeError(error)) }));
    await editor.start();
    expect(editor.loaded).toBe(true);
    expect(editor.editable).toBe(false);
    expect(editor.status).toBe(status);
  });

  it('keeps the text and stays dirty when a save fails', async () => {
    const host = fakeHost({ write: async () => Promise.reject(new NativeError('No space left on device')) });
    const editor = editorWith(host);
    await editor.start();
    type(editor, 'changed');
    expect(await editor.save()).toBe(false);
    expect(editor.status).toBe('failed');
    expect(editor.dirty).toBe(true);
    expect(editor.text).toBe('changed');
  });

  it('says why it will not save over bytes it could not show', async () => {
    const editor = editorWith(fakeHost({ write: async () => Promise.reject(new NativeError('unshown-bytes')) }));
    await editor.start();
    type(editor, 'changed');
    expect(await editor.save()).toBe(false);
    expect(editor.status).toBe('unshown-bytes');
  });

  describe('closing with unsaved changes', () => {
    it('cancel keeps the window', async () => {
      const host = fakeHost();
      const editor = editorWith(host);
      await editor.start();
      type(editor, 'changed');
      const closing = editor.close();
      await questionAsked(editor);
      editor.answer('cancel');
      await closing;
      expect(host.close).not.toHaveBeenCalled();
      expect(host.write).not.toHaveBeenCalled();
    });

    it("don't save closes without writing", async () => {
      const host = fakeHost();
      const editor = editorWith(host);
      await editor.start();
      type(editor, 'changed');
      const closing = editor.close();
      await questionAsked(editor);
      editor.answer('dontSave');
      await closing;
      expect(host.write).not.toHaveBeenCalled();
      expect(host.close).toHaveBeenCalledOnce();
    });

    it('save on an untitled text opens save as, and cancelling it keeps the window', async () => {
      const host = fakeHost({ read: async () => ({ name: null, text: '', encoding: 'UTF-8', crlf: true }) });
      const editor = editorWith(host);
      await editor.start();
      type(editor, 'draft');
      const closing = editor.close();
      await questionAsked(editor);
      editor.answer('save');
      await closing;
      expect(host.saveAs).toHaveBeenCalledWith('draft', 'textFile.untitled.txt', 'textFile.filter');
      expect(host.close).not.toHaveBeenCalled();
      expect(editor.dirty).toBe(true);
    });

    it('save that succeeds closes', async () => {
      const host = fakeHost();
      const editor = editorWith(host);
      await editor.start();
      type(editor, 'changed');
      const closing = editor.close();
      await questionAsked(editor);
      editor.answer('save');
      await closing;
      expect(host.write).toHaveBeenCalledWith('changed');
      expect(host.close).toHaveBeenCalledOnce();
    });
  });

  describe('sending the text to the notes', () => {
    beforeEach(() => vi.useFakeTimers());
    afterEach(() => vi.useRealTimers());

    it('is added once, and again only after the text changes', async () => {
      const host = fakeHost();
      const editor = editorWith(host);
      await editor.start();
      await editor.addNote();
      expect(host.sendNote).toHaveBeenCalledWith({ title: 'first', body: '', from: 'txt-3' });
      expect(editor.canAddNote()).toBe(false); // waiting for the answer
      editor.noteAnswered(true);
      expect(editor.status).toBe('added');
      expect(editor.canAddNote()).toBe(false);
      type(editor, 'first, then more');
      expect(editor.canAddNote()).toBe(true);
    });

    it('reports signing in when the main window does not answer in time', async () => {
      const editor = editorWith(fakeHost());
      await editor.start();
      await editor.addNote();
      vi.advanceTimersByTime(2499);
      expect(editor.adding).toBe(true);
      vi.advanceTimersByTime(1);
      expect(editor.adding).toBe(false);
      expect(editor.status).toBe('signin');
      editor.noteAnswered(true); // too late: ignored
      expect(editor.status).toBe('signin');
    });

    it('refuses a text over the note limit without sending it', async () => {
      const host = fakeHost();
      const editor = editorWith(host);
      await editor.start();
      type(editor, 'x'.repeat(200_001));
      await editor.addNote();
      expect(editor.status).toBe('note-long');
      expect(host.noteFromText).not.toHaveBeenCalled();
      expect(host.sendNote).not.toHaveBeenCalled();
    });

    it('reports a failure the main window answered', async () => {
      const editor = editorWith(fakeHost());
      await editor.start();
      await editor.addNote();
      editor.noteAnswered(false);
      expect(editor.status).toBe('note-failed');
      expect(editor.canAddNote()).toBe(true);
    });
  });

  it('keeps a lone CR as a character of its line', async () => {
    const editor = editorWith(fakeHost({ read: async () => ({ name: 'a.txt', text: 'a\rb\nc', encoding: 'UTF-8', crlf: true }) }));
    await editor.start();
    expect(editor.text).toBe('a\rb\nc');
    expect(editor.doc.lines).toBe(2);
    expect(editor.dirty).toBe(false);
  });

  it('puts a replacement on the undo history', async () => {
    const editor = editorWith(fakeHost({ read: async () => ({ name: 'a.txt', text: 'one two one', encoding: 'UTF-8', crlf: true }) }));
    await editor.start();
    editor.setFindText('one');
    editor.setReplacement('1');
    editor.replaceOne(); // the first press finds
    expect(editor.match).toEqual({ start: 0, end: 3 });
    editor.replaceOne();
    expect(editor.text).toBe('1 two one');
    expect(editor.match).toEqual({ start: 6, end: 9 });
    editor.undo();
    expect(editor.text).toBe('one two one');
    expect(editor.dirty).toBe(false);
  });

  it('keeps the zoom within 50 and 300', async () => {
    const host = fakeHost();
    const editor = editorWith(host);
    for (let i = 0; i < 30; i++) await editor.zoomBy(1);
    expect(editor.view.zoom).toBe(300);
    for (let i = 0; i < 30; i++) await editor.zoomBy(-1);
    expect(editor.view.zoom).toBe(50);
    await editor.zoomReset();
    expect(editor.view.zoom).toBe(100);
  });
});

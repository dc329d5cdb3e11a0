// The main window's side of the note hand-over: another window (a text file's editor) sends
// "vorsel://note-create" {title, body, from}; the note is made through the note actions and the
// sender hears "vorsel://note-done" {ok} exactly when it was made.
import { useEffect } from 'preact/hooks';

import type { Bridge } from '../bridge';
import { useApp } from '../frame/app';

export const noteCreateEvent = 'vorsel://note-create';
export const noteDoneEvent = 'vorsel://note-done';

interface NoteCreate {
  title?: unknown;
  body?: unknown;
  from?: unknown;
}

export async function handleNoteCreate(bridge: Bridge, payload: unknown): Promise<void> {
  const p = (payload ?? {}) as NoteCreate;
  // Without a sender there is nobody to answer, and nothing is made.
  if (typeof p.from !== 'string' || p.from === '') return;
  let ok = false;
  if (typeof p.title === 'string' && typeof p.body === 'string') {
    try {
      ok = (await bridge.call<{ id: string } | null>('notes.createFromText', { title: p.title, body: p.body })) !== null;
    } catch {
      ok = false;
    }
  }
  await bridge.emitTo(p.from, noteDoneEvent, { ok }).catch(() => {});
}

// Listens while the signed-in shell is mounted. Requests that waited in the bridge from before
// (sent while nobody was signed in) are dropped: their senders have stopped waiting.
export function useNoteHandOver(): void {
  const app = useApp();
  useEffect(() => {
    let catchingUp = true;
    const off = app.bridge.on(noteCreateEvent, (payload) => {
      if (catchingUp) return;
      void handleNoteCreate(app.bridge, payload);
    });
    catchingUp = false;
    return off;
  }, [app.bridge]);
}

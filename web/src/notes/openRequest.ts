// The open-note request: a one-shot slot of the window holding a note to open and whether its title
// should take the focus. Search, "make a note" and the cloud fill it; the notes page and project
// pages take it (taking empties it).
export interface OpenRequest {
  id: string;
  focusTitle: boolean;
}

type Listener = (request: OpenRequest) => void;

let slot: OpenRequest | null = null;
const listeners = new Set<Listener>();

export function requestOpenNote(id: string, focusTitle = false): void {
  slot = { id, focusTitle };
  for (const l of [...listeners]) l(slot);
}

// The waiting request, without taking it.
export function pendingOpenNote(): OpenRequest | null {
  return slot;
}

// Takes the waiting request (when it is `id`'s, if given).
export function takeOpenNote(id?: string): OpenRequest | null {
  if (!slot || (id !== undefined && slot.id !== id)) return null;
  const taken = slot;
  slot = null;
  return taken;
}

// Hears every later request; the listener decides whether to take it.
export function onOpenNote(listener: Listener): () => void {
  listeners.add(listener);
  return () => {
    listeners.delete(listener);
  };
}

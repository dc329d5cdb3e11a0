// What the notes pages read from the engine's live queries and the calls they make. The engine
// computes the lists, orders, texts and menus; these types only name the shapes it answers.
import type { Bridge } from '../bridge';

export type Space = 'list' | 'cloud' | 'vault';

export interface NoteRow {
  id: string;
  title: string;
  untitled: boolean;
  line: string;
  lineIsDate: boolean;
  inCloud: boolean;
  inCloudLabel?: string;
}

export interface NotesPageView {
  space: Space;
  label: string;
  spaces: { key: Space; label: string }[];
  locked: boolean;
  rows: NoteRow[];
  asked: string | null;
  selected: string | null;
  empty: { title: string; text: string } | null;
}

export interface Block {
  title: string;
  body: string;
  pinned: boolean;
}

export interface MenuEntry {
  key: string;
  label: string;
  danger: boolean;
}

export type NoteView =
  | { found: false; locked?: boolean }
  | {
      found: true;
      id: string;
      title: string;
      body: string;
      blocks: Block[] | null;
      updated: string;
      updatedRelative: string;
      space: Space;
      projectId: string | null;
      cloudX: number;
      cloudY: number;
      menu: MenuEntry[];
    };

export interface ProjectNotesView {
  cards: { id: string; title: string; untitled: boolean; text: string }[];
}

export interface TaskHit {
  type: 'task';
  id: string;
  title: string;
  done: boolean;
  project: { id: string; name: string; color: string | null } | null;
}

export interface NoteHit {
  type: 'note';
  id: string;
  title: string;
  untitled: boolean;
  projectId: string | null;
}

export interface SearchView {
  query: string;
  empty: string | null;
  groups: { key: 'tasks' | 'notes'; title: string; items: (TaskHit | NoteHit)[] }[];
}

export interface GateView {
  state: 'loading' | 'create' | 'enter' | 'reset' | 'gone';
  busy?: boolean;
  unlocked?: boolean;
  error?: string | null;
}

export interface SaveResult {
  saved: boolean;
  failed: boolean;
  retry: boolean;
  message: string | null;
}

export type BlockEdit =
  | { kind: 'add' }
  | { kind: 'remove'; index: number }
  | { kind: 'pin'; index: number; pinned: boolean }
  | { kind: 'move'; index: number; to: number };

type Ok = { ok: boolean };

export function noteCalls(b: Bridge) {
  return {
    create: (draft: { title?: string; body?: string; projectId?: string | null; space?: Space }) =>
      b.call<{ id: string } | null>('notes.create', draft),
    save: (id: string, title: string, content: { body: string } | { blocks: Block[] }) =>
      b.call<SaveResult>('notes.save', { id, title, ...content }),
    moveTo: (id: string, space: Space) => b.call<Ok>('notes.moveTo', { id, space }),
    setInCloud: (id: string, on: boolean) => b.call<Ok>('notes.setInCloud', { id, on }),
    place: (id: string, x: number, y: number, pinTo: string | null) => b.call<Ok>('notes.place', { id, x, y, pinTo }),
    reorder: (ids: string[], from: number, to: number) => b.call<Ok>('notes.reorder', { ids, from, to }),
    remove: (id: string) => b.call<Ok>('notes.remove', { id }),
    editBlocks: (blocks: Block[], edit: BlockEdit) => b.call<{ blocks: Block[]; body: string }>('notes.editBlocks', { blocks, edit }),
    convert: (content: { body: string } | { blocks: Block[] }, to: 'blocks' | 'plain') =>
      b.call<{ body: string; blocks: Block[] | null }>('notes.convert', { ...content, to }),
    pageStart: () => b.call<{ space: 'list' | 'cloud'; lastNote: string | null }>('notes.pageStart'),
    setSpace: (space: Space) => b.call<Ok>('notes.setSpace', { space }),
    select: (id: string | null) => b.call<Ok>('notes.select', { id }),
    makeTask: (noteId: string) => b.call<{ id: string } | null>('tasks.createFromNote', { noteId }),

    openGate: () => b.call<{ gate: string }>('vault.open'),
    closeGate: (gate: string) => b.call<Ok>('vault.close', { gate }),
    forgot: (gate: string) => b.call<Ok>('vault.forgot', { gate }),
    lock: (gate: string) => b.call<Ok>('vault.lock', { gate }),
    activity: (gate: string, idleMs: number) => b.call<Ok>('vault.activity', { gate, idleMs }),
    submit: (gate: string, fields: { secret: string; repeat?: string; password?: string }) =>
      b.call<{ unlocked: boolean; clearSecret: boolean; clearRepeat: boolean; error: string | null }>('vault.submit', { gate, ...fields }),
  };
}

export type NoteCalls = ReturnType<typeof noteCalls>;

// What the text window asks of the host: its file (read, write, the open and save dialogs), its
// title and dirty flag, closing, and the engine's rules for the view settings, notes and the date
// stamp.
import type { Bridge } from '../bridge';

export interface TextFileRecord {
  name: string | null;
  text: string;
  encoding: string;
  crlf: boolean;
}

export interface SaveRecord {
  name: string;
  encoding: string;
}

export interface TextView {
  wrap: boolean;
  zoom: number;
}

export interface NoteDraft {
  title: string;
  body: string;
}

export function textHost(b: Bridge) {
  return {
    read: () => b.call<TextFileRecord>('read_text_file'),
    write: (text: string) => b.call<SaveRecord>('write_text_file', { text }),
    pick: (filter: string) => b.call<TextFileRecord | null>('pick_text_file', { filter }),
    saveAs: (text: string, name: string, filter: string) => b.call<SaveRecord | null>('save_text_file_as', { text, name, filter }),
    setState: (title: string, dirty: boolean) => b.call<null>('set_text_state', { title, dirty }),
    close: () => b.call<null>('close_text_window'),
    newWindow: () => b.call<null>('new_text_window'),
    notesList: () => b.call<null>('open_notes_list'),
    view: () => b.call<TextView>('textWindow.view'),
    setView: (patch: Partial<TextView>) => b.call<TextView>('textWindow.setView', patch),
    noteFromText: (text: string, name: string | null) => b.call<NoteDraft | null>('textWindow.noteFromText', { text, name }),
    dateTime: (locale: string) => b.call<{ text: string }>('textWindow.dateTime', { locale }),
    sendNote: (note: NoteDraft & { from: string }) => b.emitTo('main', 'vorsel://note-create', note),
  };
}

export type TextHost = ReturnType<typeof textHost>;

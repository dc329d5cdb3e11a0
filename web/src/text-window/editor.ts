// The text window's state and procedures: start, typing, find and replace, save, save as, open,
// close with its save question, the view settings and sending the text to the notes. The view
// renders from it and calls it; `changed` asks the view to render again.
//
// The text lives in the editing surface as a document of lines (it can be many megabytes); the
// whole text as one string is made only when a procedure needs it (find, save, a note), and every
// programmatic edit goes through the surface so it can be undone.
import { Text } from '@codemirror/state';

import { NativeError } from '../bridge';
import type { Match } from './editing';
import { codePointCount, findMatch, findTextFromSelection, literalPattern, replaceAllLiteral } from './editing';
import type { TextFileRecord, TextHost, TextView } from './host';
import type { Surface } from './surface';

export type Status =
  | 'none'
  | 'failed'
  | 'too-large'
  | 'unreadable'
  | 'added'
  | 'signin'
  | 'note-failed'
  | 'note-long'
  | 'unshown-bytes';
export type MenuName = 'file' | 'edit' | 'view';
export type FindMode = 'none' | 'find' | 'replace';
export type Answer = 'save' | 'dontSave' | 'cancel';

// Dictionary keys of the status messages.
export const statusKeys: Record<Exclude<Status, 'none'>, string> = {
  failed: 'textFile.failed',
  'too-large': 'textFile.tooLarge',
  unreadable: 'textFile.unreadable',
  added: 'textFile.added',
  signin: 'textFile.signIn',
  'note-failed': 'textFile.noteFailed',
  'note-long': 'textFile.noteTooLong',
  'unshown-bytes': 'textFile.unshownBytes',
};

export const noteWaitMs = 2500;
export const noteBodyLimit = 200_000;
const zoomStep = 10;

export interface EditorOptions {
  host: TextHost;
  t: (key: string, values?: Record<string, string | number>) => string;
  locale: 'ru' | 'en';
  label: string;
  view: TextView;
  changed: () => void;
  // Browser mode: a tab opens a new text tab itself, and closes itself when done.
  inBrowser: boolean;
}

export class TextEditor {
  // The document as last read or written.
  saved: Text = Text.empty;
  loaded = false;
  editable = false;
  name: string | null = null;
  encoding = 'UTF-8';
  crlf = true;
  status: Status = 'none';
  menu: MenuName | null = null;
  findMode: FindMode = 'none';
  findText = '';
  replacement = '';
  matchCase = false;
  match: Match | null = null;
  notFound = false;
  question: ((answer: Answer) => void) | null = null;
  adding = false;
  lastAdded: Text | null = null;
  caret = { line: 1, column: 1 };
  view: TextView;

  surface: Surface | null = null;
  // Grows each time the find bar is asked to take the keyboard.
  findFocus = 0;

  private noteTimer: ReturnType<typeof setTimeout> | undefined;
  private noteDoc: Text | null = null;
  private joined: { doc: Text; text: string } | null = null;
  private sentTitle = '';
  private sentDirty: boolean | null = null;

  constructor(private readonly o: EditorOptions) {
    this.view = o.view;
  }

  get doc(): Text {
    return this.surface?.state.doc ?? Text.empty;
  }

  // The whole text as one string, made once per document.
  get text(): string {
    const doc = this.doc;
    if (this.joined?.doc !== doc) this.joined = { doc, text: doc.toString() };
    return this.joined.text;
  }

  get dirty(): boolean {
    return !sameText(this.doc, this.saved);
  }

  displayName(): string {
    return this.name ?? this.o.t('textFile.untitled');
  }

  title(): string {
    return `${this.dirty ? '*' : ''}${this.displayName()} — Vorsel`;
  }

  canAddNote(): boolean {
    return !this.adding && !isBlank(this.doc) && !(this.lastAdded && sameText(this.doc, this.lastAdded));
  }

  // Renders, and tells the host the title and dirty flag when either changed.
  private changed(): void {
    const title = this.title();
    const dirty = this.dirty;
    if (title !== this.sentTitle || dirty !== this.sentDirty) {
      this.sentTitle = title;
      this.sentDirty = dirty;
      document.title = title;
      this.o.host.setState(title, dirty).catch(() => {});
    }
    this.o.changed();
  }

  async start(): Promise<void> {
    try {
      this.take(await this.o.host.read());
    } catch (error) {
      this.status = errorText(error) === 'too-large' ? 'too-large' : 'unreadable';
    }
    this.loaded = true;
    this.changed();
  }

  // A record read from the host replaces the window's content.
  private take(record: TextFileRecord): void {
    this.surface?.load(record.text, true);
    this.saved = this.surface ? this.surface.state.doc : Text.of(record.text.split('\n'));
    this.name = record.name;
    this.encoding = record.encoding;
    this.crlf = record.crlf;
    this.editable = true;
    this.match = null;
    this.notFound = false;
    this.lastAdded = null;
    this.status = 'none';
    this.surface?.focus();
    this.caret = { line: 1, column: 1 };
  }

  // The document changed (typing, or an edit made through the surface).
  docChanged(): void {
    this.match = null;
    this.notFound = false;
    this.status = 'none';
    this.changed();
  }

  // The caret's line and column: the line of its LF-separated document, and the characters before
  // it on that line.
  caretMoved(): void {
    if (!this.surface) return;
    const { doc, selection } = this.surface.state;
    const head = selection.main.head;
    const line = doc.lineAt(head);
    const next = { line: line.number, column: 1 + codePointCount(line.text, 0, head - line.from) };
    if (next.line === this.caret.line && next.column === this.caret.column) return;
    this.caret = next;
    this.o.changed();
  }

  // Replaces [start, end) as one step of the undo history.
  private edit(start: number, end: number, insert: string): void {
    this.surface?.replace(start, end, insert);
  }

  // Menus.
  toggleMenu(name: MenuName): void {
    this.menu = this.menu === name ? null : name;
    this.o.changed();
  }

  pointMenu(name: MenuName): void {
    if (this.menu === null || this.menu === name) return;
    this.menu = name;
    this.o.changed();
  }

  closeMenu(): void {
    if (this.menu === null) return;
    this.menu = null;
    this.o.changed();
  }

  // File procedures.
  async newWindow(): Promise<void> {
    if (this.o.inBrowser) {
      window.open(`${location.pathname}?text-file`, '_blank', 'noopener');
      return;
    }
    await this.o.host.newWindow().catch(() => {});
  }

  async save(): Promise<boolean> {
    if (this.name === null) return this.saveAs();
    const sent = this.doc;
    try {
      const record = await this.o.host.write(this.text);
      this.saved = sent;
      this.name = record.name;
      this.encoding = record.encoding;
      this.status = 'none';
      return true;
    } catch (error) {
      this.status = errorText(error) === 'unshown-bytes' ? 'unshown-bytes' : 'failed';
      return false;
    } finally {
      this.changed();
    }
  }

  async saveAs(): Promise<boolean> {
    if (!this.editable) return false;
    const sent = this.doc;
    const proposed = this.name ?? `${this.o.t('textFile.untitled')}.txt`;
    try {
      const record = await this.o.host.saveAs(this.text, proposed, this.o.t('textFile.filter'));
      if (!record) return false;
      this.saved = sent;
      this.name = record.name;
      this.encoding = record.encoding;
      this.status = 'none';
      return true;
    } catch {
      this.status = 'failed';
      return false;
    } finally {
      this.changed();
    }
  }

  // The save question before the text is left: true to go on.
  private async mayLeave(): Promise<boolean> {
    if (!this.dirty) return true;
    if (this.question) return false;
    const answer = await new Promise<Answer>((resolve) => {
      this.question = resolve;
      this.o.changed();
    });
    if (answer === 'cancel') return false;
    if (answer === 'dontSave') return true;
    return this.save();
  }

  answer(answer: Answer): void {
    const resolve = this.question;
    if (!resolve) return;
    this.question = null;
    this.o.changed();
    resolve(answer);
  }

  async open(): Promise<void> {
    if (!(await this.mayLeave())) return;
    try {
      const record = await this.o.host.pick(this.o.t('textFile.filter'));
      if (record) this.take(record);
    } catch (error) {
      this.status = errorText(error) === 'too-large' ? 'too-large' : 'unreadable';
    }
    this.changed();
  }

  async close(): Promise<void> {
    if (this.question) return;
    if (!(await this.mayLeave())) return;
    try {
      await this.o.host.close();
      if (this.o.inBrowser) window.close();
    } catch {
      // The window stays; nothing is lost.
    }
  }

  // Edit procedures.
  undo(): void {
    this.surface?.undo();
  }

  selectAll(): void {
    this.surface?.selectAll();
  }

  async insertDateTime(): Promise<void> {
    if (!this.surface || !this.editable) return;
    const { from, to } = this.surface.state.selection.main;
    try {
      const { text } = await this.o.host.dateTime(this.o.locale);
      this.edit(from, to, text);
    } catch {
      // No stamp; the text stays as it was.
    }
  }

  openFind(mode: 'find' | 'replace'): void {
    if (this.surface) {
      const { from, to } = this.surface.state.selection.main;
      const selected = from < to ? findTextFromSelection(this.surface.state.sliceDoc(from, to), 0, to - from) : null;
      if (selected !== null) {
        this.findText = selected;
        this.match = null;
        this.notFound = false;
      }
    }
    this.findMode = mode;
    this.findFocus++;
    this.o.changed();
  }

  closeFind(): void {
    this.findMode = 'none';
    this.clearMatch();
    this.o.changed();
    this.surface?.focus();
  }

  setFindText(value: string): void {
    this.findText = value;
    this.clearMatch();
    this.o.changed();
  }

  setMatchCase(value: boolean): void {
    this.matchCase = value;
    this.clearMatch();
    this.o.changed();
  }

  private clearMatch(): void {
    if (this.match) this.surface?.showMatch(null);
    this.match = null;
    this.notFound = false;
  }

  setReplacement(value: string): void {
    this.replacement = value;
    this.o.changed();
  }

  find(backward = false): void {
    if (this.findText === '') return this.openFind(this.findMode === 'replace' ? 'replace' : 'find');
    const selection = this.surface?.state.selection.main;
    const from = backward ? (this.match?.start ?? selection?.from ?? 0) : (this.match?.end ?? selection?.to ?? 0);
    this.select(findMatch(this.text, this.findText, this.matchCase, from, backward));
  }

  private select(match: Match | null): void {
    this.match = match;
    this.notFound = match === null;
    this.surface?.showMatch(match);
    this.o.changed();
  }

  replaceOne(): void {
    if (!this.match) return this.find(false);
    const { start, end } = this.match;
    // The match still has to be what the find text finds there.
    const pattern = literalPattern(this.findText, this.matchCase);
    pattern.lastIndex = start;
    const check = pattern.exec(this.text);
    if (!check || check.index !== start || check.index + check[0].length !== end) return this.find(false);
    this.edit(start, end, this.replacement);
    const after = start + this.replacement.length;
    this.select(findMatch(this.text, this.findText, this.matchCase, after, false));
  }

  replaceAll(): void {
    const text = this.text;
    const next = replaceAllLiteral(text, this.findText, this.replacement, this.matchCase);
    if (next !== text) this.edit(0, text.length, next);
    this.clearMatch();
    this.o.changed();
  }

  // View.
  async setView(patch: Partial<TextView>): Promise<void> {
    this.view = { ...this.view, ...patch };
    this.o.changed();
    try {
      this.view = await this.o.host.setView(patch);
    } catch {
      // Kept for this window only.
    }
    this.o.changed();
  }

  zoomBy(steps: number): Promise<void> {
    const zoom = Math.min(300, Math.max(50, this.view.zoom + steps * zoomStep));
    return this.setView({ zoom });
  }

  zoomReset(): Promise<void> {
    return this.setView({ zoom: 100 });
  }

  toggleWrap(): Promise<void> {
    return this.setView({ wrap: !this.view.wrap });
  }

  // Notes.
  async addNote(): Promise<void> {
    if (!this.canAddNote()) return;
    const doc = this.doc;
    if (doc.length > noteBodyLimit) {
      this.status = 'note-long';
      this.changed();
      return;
    }
    this.adding = true;
    this.changed();
    try {
      const draft = await this.o.host.noteFromText(this.text, this.name);
      if (!draft) {
        this.adding = false;
        this.status = 'note-long';
        this.changed();
        return;
      }
      this.noteDoc = doc;
      clearTimeout(this.noteTimer);
      this.noteTimer = setTimeout(() => this.noteAnswered(null), noteWaitMs);
      await this.o.host.sendNote({ ...draft, from: this.o.label });
    } catch {
      clearTimeout(this.noteTimer);
      this.noteAnswered(null);
    }
  }

  // The main window's answer, or none when it did not answer in time.
  noteAnswered(ok: boolean | null): void {
    if (!this.adding) return;
    clearTimeout(this.noteTimer);
    this.adding = false;
    if (ok === null) {
      this.status = 'signin';
    } else if (ok) {
      this.status = 'added';
      this.lastAdded = this.noteDoc;
    } else {
      this.status = 'note-failed';
    }
    this.changed();
  }
}

// Whether two documents hold the same text: the same object, or the same length and lines.
function sameText(a: Text, b: Text): boolean {
  return a === b || (a.length === b.length && a.eq(b));
}

// Nothing but white space, looked at line by line until something else shows.
function isBlank(doc: Text): boolean {
  for (const lines = doc.iterLines(); !lines.next().done; ) {
    if (/\S/.test(lines.value)) return false;
  }
  return true;
}

function errorText(error: unknown): string {
  return error instanceof NativeError || error instanceof Error ? error.message : String(error);
}

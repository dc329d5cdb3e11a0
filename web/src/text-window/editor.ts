// The text window's state and procedures: start, typing, find and replace, save, save as, open,
// close with its save question, the view settings and sending the text to the notes. The view
// renders from it and calls it; `changed` asks the view to render again.
//
// The text lives in the text area itself (it can be many megabytes); `text` follows it on every
// input, and programmatic edits go through the page's editing command so they can be undone.
import { NativeError } from '../bridge';
import type { Match } from './editing';
import { caretPosition, findMatch, findTextFromSelection, literalPattern, replaceAllLiteral } from './editing';
import type { TextFileRecord, TextHost, TextView } from './host';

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
  text = '';
  saved = '';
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
  lastAdded: string | null = null;
  caret = { line: 1, column: 1 };
  view: TextView;

  area: HTMLTextAreaElement | null = null;
  // Grows each time the find bar is asked to take the keyboard.
  findFocus = 0;

  private noteTimer: ReturnType<typeof setTimeout> | undefined;
  private noteText: string | null = null;
  private sentTitle = '';
  private sentDirty: boolean | null = null;

  constructor(private readonly o: EditorOptions) {
    this.view = o.view;
  }

  get dirty(): boolean {
    return this.text !== this.saved;
  }

  displayName(): string {
    return this.name ?? this.o.t('textFile.untitled');
  }

  title(): string {
    return `${this.dirty ? '*' : ''}${this.displayName()} — Vorsel`;
  }

  canAddNote(): boolean {
    return this.text.trim() !== '' && !this.adding && this.text !== this.lastAdded;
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
    this.text = record.text;
    this.saved = record.text;
    this.name = record.name;
    this.encoding = record.encoding;
    this.crlf = record.crlf;
    this.editable = true;
    this.match = null;
    this.notFound = false;
    this.lastAdded = null;
    this.status = 'none';
    if (this.area) {
      this.area.value = record.text;
      this.area.setSelectionRange(0, 0);
      this.area.scrollTop = 0;
      this.area.focus();
    }
    this.caret = { line: 1, column: 1 };
  }

  // The text area's content changed (typing, or an edit made through the editing command).
  typed(value: string): void {
    this.text = value;
    this.match = null;
    this.notFound = false;
    this.status = 'none';
    this.changed();
  }

  caretMoved(): void {
    const a = this.area;
    if (!a || document.activeElement !== a) return;
    const at = a.selectionDirection === 'backward' ? a.selectionStart : a.selectionEnd;
    const next = caretPosition(this.text, at);
    if (next.line === this.caret.line && next.column === this.caret.column) return;
    this.caret = next;
    this.o.changed();
  }

  // Replaces [start, end) through the page's editing command, so it lands on the undo stack.
  private edit(start: number, end: number, insert: string): void {
    const a = this.area;
    if (!a) return;
    a.focus();
    a.setSelectionRange(start, end);
    const done = insert === '' ? document.execCommand('delete') : document.execCommand('insertText', false, insert);
    if (!done) {
      // Without the command the edit still happens, only without undo.
      a.setRangeText(insert, start, end, 'end');
      this.typed(a.value);
    }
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
    const sent = this.text;
    try {
      const record = await this.o.host.write(sent);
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
    const sent = this.text;
    const proposed = this.name ?? `${this.o.t('textFile.untitled')}.txt`;
    try {
      const record = await this.o.host.saveAs(sent, proposed, this.o.t('textFile.filter'));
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
    this.area?.focus();
    document.execCommand('undo');
  }

  selectAll(): void {
    this.area?.focus();
    this.area?.select();
  }

  async insertDateTime(): Promise<void> {
    const a = this.area;
    if (!a || !this.editable) return;
    const { selectionStart, selectionEnd } = a;
    try {
      const { text } = await this.o.host.dateTime(this.o.locale);
      this.edit(selectionStart, selectionEnd, text);
    } catch {
      // No stamp; the text stays as it was.
    }
  }

  openFind(mode: 'find' | 'replace'): void {
    const a = this.area;
    if (a) {
      const selected = findTextFromSelection(this.text, a.selectionStart, a.selectionEnd);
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
    this.match = null;
    this.notFound = false;
    this.o.changed();
    this.area?.focus();
  }

  setFindText(value: string): void {
    this.findText = value;
    this.match = null;
    this.notFound = false;
    this.o.changed();
  }

  setMatchCase(value: boolean): void {
    this.matchCase = value;
    this.match = null;
    this.notFound = false;
    this.o.changed();
  }

  setReplacement(value: string): void {
    this.replacement = value;
    this.o.changed();
  }

  find(backward = false): void {
    if (this.findText === '') return this.openFind(this.findMode === 'replace' ? 'replace' : 'find');
    const a = this.area;
    const from = backward ? (this.match?.start ?? a?.selectionStart ?? 0) : (this.match?.end ?? a?.selectionEnd ?? 0);
    this.select(findMatch(this.text, this.findText, this.matchCase, from, backward));
  }

  private select(match: Match | null): void {
    this.match = match;
    this.notFound = match === null;
    if (match && this.area) this.area.setSelectionRange(match.start, match.end);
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
    const next = replaceAllLiteral(this.text, this.findText, this.replacement, this.matchCase);
    if (next !== this.text) this.edit(0, this.text.length, next);
    this.match = null;
    this.notFound = false;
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
    const text = this.text;
    if (text.length > noteBodyLimit) {
      this.status = 'note-long';
      this.changed();
      return;
    }
    this.adding = true;
    this.changed();
    try {
      const draft = await this.o.host.noteFromText(text, this.name);
      if (!draft) {
        this.adding = false;
        this.status = 'note-long';
        this.changed();
        return;
      }
      this.noteText = text;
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
      this.lastAdded = this.noteText;
    } else {
      this.status = 'note-failed';
    }
    this.changed();
  }
}

function errorText(error: unknown): string {
  return error instanceof NativeError || error instanceof Error ? error.message : String(error);
}

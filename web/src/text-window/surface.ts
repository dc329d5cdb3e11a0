// The editing surface of the text window: a CodeMirror view without a language, so a text of many
// megabytes opens and types at once (only the lines in sight are laid out). Line breaks are LF
// alone (a lone CR is a character of its line), every edit lands on the undo history, and the
// current find match is marked.
import { history, historyKeymap, insertNewline, insertTab, standardKeymap, undo } from '@codemirror/commands';
import { Compartment, EditorSelection, EditorState, StateEffect, StateField } from '@codemirror/state';
import type { Extension } from '@codemirror/state';
import { Decoration, EditorView, keymap } from '@codemirror/view';
import type { DecorationSet, ViewUpdate } from '@codemirror/view';

import type { Match } from './editing';

export interface SurfaceHooks {
  // The document changed (typing, or an edit made here).
  docChanged(): void;
  // The selection moved while the surface had the keyboard.
  selectionMoved(): void;
}

export interface SurfaceLook {
  wrap: boolean;
  fontSizePx: number;
  editable: boolean;
}

const setMatch = StateEffect.define<Match | null>();
const matchMark = Decoration.mark({ class: 'vo-text__match' });

// The current match, as a mark; any edit drops it.
const matchField = StateField.define<DecorationSet>({
  create: () => Decoration.none,
  update(marks, tr) {
    for (const e of tr.effects) {
      if (e.is(setMatch)) return e.value ? Decoration.set([matchMark.range(e.value.start, e.value.end)]) : Decoration.none;
    }
    return tr.docChanged ? Decoration.none : marks;
  },
  provide: (f) => EditorView.decorations.from(f),
});

// Files dropped on the text are refused; dragged text still moves.
const refuseFiles = EditorView.domEventHandlers({
  dragover: (e) => refuse(e),
  drop: (e) => refuse(e),
});

function refuse(e: DragEvent): boolean {
  if (!e.dataTransfer || ![...e.dataTransfer.types].includes('Files')) return false;
  e.preventDefault();
  return true;
}

export class Surface {
  readonly view: EditorView;
  private readonly wrap = new Compartment();
  private readonly size = new Compartment();
  private readonly editable = new Compartment();
  private look: SurfaceLook;

  constructor(parent: HTMLElement, look: SurfaceLook, private readonly hooks: SurfaceHooks) {
    this.look = look;
    this.view = new EditorView({ parent, state: this.freshState('') });
  }

  private extensions(): Extension[] {
    return [
      EditorState.lineSeparator.of('\n'),
      history(),
      keymap.of([{ key: 'Enter', run: insertNewline }, { key: 'Tab', run: insertTab }, ...historyKeymap, ...standardKeymap]),
      matchField,
      refuseFiles,
      this.wrap.of(this.look.wrap ? EditorView.lineWrapping : []),
      this.size.of(sizeTheme(this.look.fontSizePx)),
      this.editable.of(EditorState.readOnly.of(!this.look.editable)),
      EditorView.contentAttributes.of({ spellcheck: 'false', autocorrect: 'off', autocapitalize: 'off' }),
      EditorView.updateListener.of((u: ViewUpdate) => {
        if (u.docChanged) this.hooks.docChanged();
        if (u.selectionSet && u.view.hasFocus) this.hooks.selectionMoved();
      }),
    ];
  }

  private freshState(text: string): EditorState {
    return EditorState.create({ doc: text, extensions: this.extensions() });
  }

  // A new text with an empty undo history, the caret at the start.
  load(text: string, editable: boolean): void {
    this.look = { ...this.look, editable };
    this.view.setState(this.freshState(text));
    this.view.scrollDOM.scrollTop = 0;
  }

  get state(): EditorState {
    return this.view.state;
  }

  setLook(look: SurfaceLook): void {
    const effects = [];
    if (look.wrap !== this.look.wrap) effects.push(this.wrap.reconfigure(look.wrap ? EditorView.lineWrapping : []));
    if (look.fontSizePx !== this.look.fontSizePx) effects.push(this.size.reconfigure(sizeTheme(look.fontSizePx)));
    if (look.editable !== this.look.editable) effects.push(this.editable.reconfigure(EditorState.readOnly.of(!look.editable)));
    this.look = look;
    if (effects.length) this.view.dispatch({ effects });
  }

  focus(): void {
    this.view.focus();
  }

  // Replaces [from, to) as one step of the undo history and puts the caret after it.
  replace(from: number, to: number, insert: string): void {
    this.view.focus();
    this.view.dispatch({
      changes: { from, to, insert },
      selection: EditorSelection.cursor(from + insert.length),
      scrollIntoView: true,
      userEvent: 'input.replace',
    });
  }

  // Marks and selects a match (or clears the mark) without taking the keyboard; a new match is
  // scrolled to the middle.
  showMatch(match: Match | null): void {
    if (!match) {
      this.view.dispatch({ effects: setMatch.of(null) });
      return;
    }
    this.view.dispatch({
      selection: EditorSelection.range(match.start, match.end),
      effects: [setMatch.of(match), EditorView.scrollIntoView(match.start, { y: 'center' })],
    });
  }

  selectAll(): void {
    this.view.focus();
    this.view.dispatch({ selection: EditorSelection.range(0, this.view.state.doc.length) });
  }

  undo(): void {
    this.view.focus();
    undo(this.view);
  }

  destroy(): void {
    this.view.destroy();
  }
}

function sizeTheme(px: number): Extension {
  return EditorView.theme({ '&': { fontSize: `${px}px` } });
}

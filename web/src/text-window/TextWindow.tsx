// The text window: a notepad with a menu bar, one text area, a find-and-replace bar, a status line
// and a button that sends the text to the notes. What it does lives in TextEditor; this renders it.
import { Fragment } from 'preact';
import { useEffect, useMemo, useReducer, useRef, useState } from 'preact/hooks';
import type { Text } from '@codemirror/state';

import type { Bridge } from '../bridge';
import { painted } from '../frame/painted';
import { useI18n } from '../frame/i18n';
import { Button } from '../ui/Button';
import { Checkbox } from '../ui/Checkbox';
import { Dialog } from '../ui/Dialog';
import { codePointCount } from './editing';
import type { MenuName } from './editor';
import { TextEditor, statusKeys } from './editor';
import type { TextView } from './host';
import { textHost } from './host';
import { Surface } from './surface';

interface Props {
  bridge: Bridge;
  label: string;
  view: TextView;
  inBrowser: boolean;
}

interface Item {
  key: string;
  shortcut?: string;
  action: () => unknown;
  checked?: boolean;
  separatorBefore?: boolean;
}

const baseFontPx = 15;
// Above this size the character count waits for a pause in typing.
const largeText = 1_000_000;

export function TextWindow({ bridge, label, view, inBrowser }: Props) {
  const { t, locale } = useI18n();
  const [, bump] = useReducer((n: number) => n + 1, 0);
  const render = () => bump(undefined);
  const editor = useMemo(
    () => new TextEditor({ host: textHost(bridge), t, locale, label, view, changed: render, inBrowser }),
    // One editor for the window's life.
    [],
  );
  const page = useRef<HTMLDivElement>(null);
  const findInput = useRef<HTMLInputElement>(null);
  const fontSizePx = (baseFontPx * editor.view.zoom) / 100;

  useEffect(() => {
    const surface = new Surface(
      page.current!,
      { wrap: editor.view.wrap, fontSizePx, editable: false },
      { docChanged: () => editor.docChanged(), selectionMoved: () => editor.caretMoved() },
    );
    editor.surface = surface;
    // A handle for the developer console and the end-to-end tests, as the bridge has one.
    (window as unknown as { vorselTextEditor: TextEditor }).vorselTextEditor = editor;
    const offs = [
      bridge.on('vorsel://text-close', () => void editor.close()),
      bridge.on('vorsel://note-done', (payload) => editor.noteAnswered(Boolean((payload as { ok?: unknown } | null)?.ok))),
    ];
    void editor.start().then(() => painted(bridge));
    return () => {
      offs.forEach((off) => off());
      surface.destroy();
    };
  }, [editor, bridge]);

  // The surface follows the view settings and whether the text may be edited.
  useEffect(() => {
    editor.surface?.setLook({ wrap: editor.view.wrap, fontSizePx, editable: editor.editable });
  }, [editor, editor.view.wrap, fontSizePx, editor.editable]);

  // The find bar takes the keyboard each time it is asked to open.
  useEffect(() => {
    if (!editor.findFocus) return;
    findInput.current?.focus();
    findInput.current?.select();
  }, [editor.findFocus, editor]);

  useEffect(() => {
    const onKey = (e: KeyboardEvent) => {
      if (editor.question) return;
      if (handleKey(editor, e)) {
        e.preventDefault();
        e.stopPropagation();
        editor.closeMenu();
      }
    };
    window.addEventListener('keydown', onKey, true);
    return () => window.removeEventListener('keydown', onKey, true);
  }, [editor]);

  const count = useCharacterCount(editor.loaded ? editor.doc : null);

  const menus: Record<MenuName, Item[]> = {
    file: [
      { key: 'new', shortcut: 'Ctrl+N', action: () => editor.newWindow() },
      { key: 'open', shortcut: 'Ctrl+O', action: () => editor.open() },
      { key: 'save', shortcut: 'Ctrl+S', action: () => editor.save() },
      { key: 'saveAs', shortcut: 'Ctrl+Shift+S', action: () => editor.saveAs() },
      { key: 'notesList', action: () => textHost(bridge).notesList().catch(() => {}), separatorBefore: true },
      { key: 'exit', shortcut: 'Ctrl+W', action: () => editor.close(), separatorBefore: true },
    ],
    edit: [
      { key: 'undo', shortcut: 'Ctrl+Z', action: () => editor.undo() },
      { key: 'selectAll', shortcut: 'Ctrl+A', action: () => editor.selectAll() },
      { key: 'find', shortcut: 'Ctrl+F', action: () => editor.openFind('find'), separatorBefore: true },
      { key: 'replace', shortcut: 'Ctrl+H', action: () => editor.openFind('replace') },
      { key: 'dateTime', shortcut: 'F5', action: () => editor.insertDateTime(), separatorBefore: true },
    ],
    view: [
      { key: 'wrap', action: () => editor.toggleWrap(), checked: editor.view.wrap },
      { key: 'zoomIn', shortcut: 'Ctrl++', action: () => editor.zoomBy(1), separatorBefore: true },
      { key: 'zoomOut', shortcut: 'Ctrl+-', action: () => editor.zoomBy(-1) },
      { key: 'zoomReset', shortcut: 'Ctrl+0', action: () => editor.zoomReset() },
    ],
  };
  const titles: Record<MenuName, string> = { file: 'menuFile', edit: 'menuEdit', view: 'menuView' };

  const message = editor.status !== 'none' ? t(statusKeys[editor.status]) : editor.notFound ? t('textFile.notFound') : '';

  return (
    <div
      class={`vo-text${editor.view.wrap ? ' is-wrapped' : ''}`}
      data-window={label}
      onWheel={(e) => {
        if (!e.ctrlKey) return;
        e.preventDefault();
        void editor.zoomBy(e.deltaY < 0 ? 1 : -1);
      }}
      onDragOver={refuseFiles}
      onDrop={refuseFiles}
    >
      <nav class="vo-text__bar" onMouseDown={(e) => e.preventDefault()}>
        {(Object.keys(menus) as MenuName[]).map((name) => (
          <div class="vo-text__menu" key={name}>
            <button
              type="button"
              class={`vo-text__title${editor.menu === name ? ' is-open' : ''}`}
              aria-haspopup="menu"
              aria-expanded={editor.menu === name}
              data-menu={name}
              onClick={() => editor.toggleMenu(name)}
              onMouseEnter={() => editor.pointMenu(name)}
            >
              {t(`textFile.${titles[name]}`)}
            </button>
            {editor.menu === name && (
              <div class="vo-text__items" role="menu">
                {menus[name].map((item) => (
                  <Fragment key={item.key}>
                    {item.separatorBefore && <div class="vo-text__separator" role="separator" />}
                    <button
                      type="button"
                      role={item.checked === undefined ? 'menuitem' : 'menuitemcheckbox'}
                      aria-checked={item.checked}
                      class="vo-text__item"
                      data-item={item.key}
                      onClick={() => {
                        editor.closeMenu();
                        void item.action();
                      }}
                    >
                      <span class="vo-text__check" aria-hidden="true">
                        {item.checked ? '✓' : ''}
                      </span>
                      <span class="vo-text__label">{t(`textFile.${item.key}`)}</span>
                      <span class="vo-text__shortcut">{item.shortcut ?? ''}</span>
                    </button>
                  </Fragment>
                ))}
              </div>
            )}
          </div>
        ))}
        <span class="vo-text__spacer" />
        <button type="button" class="vo-text__add" data-add-note disabled={!editor.canAddNote()} onClick={() => void editor.addNote()}>
          {t('textFile.addToVorsel')}
        </button>
      </nav>
      {editor.menu && <div class="vo-text__veil" onMouseDown={() => editor.closeMenu()} />}

      {editor.findMode !== 'none' && (
        <div class="vo-text__find" role="search">
          <div class="vo-text__find-row">
            <input
              ref={findInput}
              class="vo-input vo-text__find-input"
              data-find
              value={editor.findText}
              aria-label={t('textFile.find')}
              placeholder={t('textFile.find')}
              onInput={(e) => editor.setFindText(e.currentTarget.value)}
              onKeyDown={(e) => {
                if (e.key !== 'Enter') return;
                e.preventDefault();
                editor.find(e.shiftKey);
              }}
            />
            <Button variant="secondary" onClick={() => editor.find(false)} data-find-next>
              {t('textFile.findNext')}
            </Button>
            <Checkbox checked={editor.matchCase} onChange={(v) => editor.setMatchCase(v)}>
              {t('textFile.matchCase')}
            </Checkbox>
            <span class="vo-text__spacer" />
            <button type="button" class="vo-text__close-find" aria-label={t('textFile.closeFind')} title={t('textFile.closeFind')} onClick={() => editor.closeFind()}>
              ✕
            </button>
          </div>
          {editor.findMode === 'replace' && (
            <div class="vo-text__find-row">
              <input
                class="vo-input vo-text__find-input"
                data-replace
                value={editor.replacement}
                aria-label={t('textFile.replaceWith')}
                placeholder={t('textFile.replaceWith')}
                onInput={(e) => editor.setReplacement(e.currentTarget.value)}
                onKeyDown={(e) => {
                  if (e.key !== 'Enter') return;
                  e.preventDefault();
                  editor.replaceOne();
                }}
              />
              <Button variant="secondary" onClick={() => editor.replaceOne()} data-replace-one>
                {t('textFile.replaceOne')}
              </Button>
              <Button variant="secondary" onClick={() => editor.replaceAll()} data-replace-all>
                {t('textFile.replaceAll')}
              </Button>
            </div>
          )}
        </div>
      )}

      <div class={`vo-text__page${editor.editable ? '' : ' is-read-only'}`} ref={page} aria-label={editor.displayName()} />

      <footer class="vo-text__status">
        <span class={`vo-text__message${editor.status === 'added' ? ' is-added' : message ? ' is-danger' : ''}`} data-status={editor.status} role="status">
          {message}
        </span>
        <span data-position>{t('textFile.position', { line: editor.caret.line, column: editor.caret.column })}</span>
        <span data-count>{t('textFile.symbols', { count })}</span>
        <span data-zoom>{editor.view.zoom}%</span>
        <span data-line-ends>{editor.crlf ? t('textFile.lineEndCrlf') : t('textFile.lineEndLf')}</span>
        <span data-encoding>{editor.encoding}</span>
      </footer>

      {editor.question && (
        <Dialog title={t('textFile.askSave', { name: editor.displayName() })} onClose={() => editor.answer('cancel')} width={460}>
          <div class="vo-text__question">
            <Button variant="primary" data-autofocus data-answer="save" onClick={() => editor.answer('save')}>
              {t('textFile.save')}
            </Button>
            <Button variant="secondary" data-answer="dontSave" onClick={() => editor.answer('dontSave')}>
              {t('textFile.dontSave')}
            </Button>
            <Button variant="ghost" data-answer="cancel" onClick={() => editor.answer('cancel')}>
              {t('textFile.cancel')}
            </Button>
          </div>
        </Dialog>
      )}
    </div>
  );
}

// Keys of the window; true when the key was handled (its default is then cancelled).
function handleKey(editor: TextEditor, e: KeyboardEvent): boolean {
  if (e.key === 'F3') return (editor.find(e.shiftKey), true);
  if (e.key === 'F5') return (void editor.insertDateTime(), true);
  if (e.key === 'Escape') {
    if (editor.menu) return (editor.closeMenu(), true);
    if (editor.findMode !== 'none') return (editor.closeFind(), true);
    return false;
  }
  if (!(e.ctrlKey || e.metaKey) || e.altKey) return false;
  // Letters by their key position, so the shortcuts work in every keyboard layout.
  switch (e.code) {
    case 'KeyS':
      return (void (e.shiftKey ? editor.saveAs() : editor.save()), true);
    case 'KeyN':
      return (void editor.newWindow(), true);
    case 'KeyO':
      return (void editor.open(), true);
    case 'KeyF':
      return (editor.openFind('find'), true);
    case 'KeyH':
      return (editor.openFind('replace'), true);
    case 'KeyW':
      return (void editor.close(), true);
    case 'KeyR':
    case 'KeyP':
      return true; // no reloading or printing of the page
    case 'Equal':
    case 'NumpadAdd':
      return (void editor.zoomBy(1), true);
    case 'Minus':
    case 'NumpadSubtract':
      return (void editor.zoomBy(-1), true);
    case 'Digit0':
    case 'Numpad0':
      return (void editor.zoomReset(), true);
  }
  if (e.key === '+' || e.key === '=') return (void editor.zoomBy(1), true);
  if (e.key === '-') return (void editor.zoomBy(-1), true);
  return false;
}

function refuseFiles(e: DragEvent): void {
  if (!e.dataTransfer || ![...e.dataTransfer.types].includes('Files')) return;
  e.preventDefault();
  e.dataTransfer.dropEffect = 'none';
}

// The character count of the status line; for very long texts it follows after a pause.
function useCharacterCount(doc: Text | null): number {
  const immediate = !doc || doc.length <= largeText;
  const [late, setLate] = useState(0);
  useEffect(() => {
    if (immediate || !doc) return;
    const timer = setTimeout(() => setLate(characters(doc)), 150);
    return () => clearTimeout(timer);
  }, [doc, immediate]);
  return useMemo(() => (!doc ? 0 : immediate ? characters(doc) : late), [doc, immediate, late]);
}

// Code points of a document; a pair of surrogates never spans two of its pieces.
function characters(doc: Text): number {
  let count = 0;
  for (const piece = doc.iter(); !piece.next().done; ) count += codePointCount(piece.value);
  return count;
}

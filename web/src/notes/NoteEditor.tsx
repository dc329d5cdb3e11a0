// The editor of one note: its title and its body (a plain text area, or the block editor when the
// body is in blocks form), saved by itself 800 ms after the last edit, when a field loses the focus
// and when the editor closes. While nothing is unsaved, the stored note (changed by sync or another
// window) replaces what is shown; text being typed is never overwritten. A save that fails keeps the
// text on screen, says why, and is tried again.
import { useEffect, useLayoutEffect, useMemo, useRef, useState } from 'preact/hooks';

import { useApp } from '../frame/app';
import { useI18n } from '../frame/i18n';
import { Icon } from '../ui/Icon';
import type { MenuEntry as UiMenuEntry } from '../ui/Menu';
import { Menu } from '../ui/Menu';
import { useLive } from '../tasks/live';
import type { Block, BlockEdit, NoteView, Space } from './api';
import { noteCalls } from './api';
import { NoteIcon } from './icons';
import { startReorder } from './reorder';

const saveDelayMs = 800;
const retryDelayMs = 5000;

type SaveState = 'saved' | 'pending' | 'failed';

interface Props {
  noteId: string;
  gate?: string | null;
  focusTitle?: boolean;
  onOpenTask?(taskId: string): void;
  // The note is gone (deleted here or elsewhere).
  onGone?(): void;
}

const menuIcons: Record<string, string> = {
  makeTask: 'check',
  blocks: 'list',
  noBlocks: 'description',
  detach: 'close',
  moveToList: 'notes',
  addToCloud: 'plus',
  removeFromCloud: 'close',
  moveToCloud: 'move',
  moveToVault: 'archive',
  delete: 'trash',
};

export function NoteEditor({ noteId, gate, focusTitle = false, onOpenTask, onGone }: Props) {
  const app = useApp();
  const { t } = useI18n();
  const calls = useMemo(() => noteCalls(app.bridge), [app.bridge]);
  const stored = useLive<NoteView>('notes.note', gate ? { id: noteId, gate } : { id: noteId });

  const [title, setTitle] = useState('');
  const [body, setBody] = useState('');
  const [blocks, setBlocks] = useState<Block[] | null>(null);
  const [state, setState] = useState<SaveState>('saved');
  const [message, setMessage] = useState<string | null>(null);
  const [menuAt, setMenuAt] = useState<{ x: number; y: number } | null>(null);
  const [loaded, setLoaded] = useState(false);

  // What the fields hold right now, for saves that run after a render.
  const local = useRef({ title: '', body: '', blocks: null as Block[] | null });
  const dirty = useRef(false);
  const edits = useRef(0);
  const timer = useRef<ReturnType<typeof setTimeout> | undefined>(undefined);
  const saving = useRef<Promise<void> | null>(null);
  const titleField = useRef<HTMLInputElement>(null);

  const show = (next: { title: string; body: string; blocks: Block[] | null }) => {
    local.current = next;
    setTitle(next.title);
    setBody(next.body);
    setBlocks(next.blocks);
  };

  // Before the paint, so the stored text appears in the frame that first shows the editor.
  useLayoutEffect(() => {
    if (!stored) return;
    if (!stored.found) {
      onGone?.();
      return;
    }
    if (!dirty.current) show({ title: stored.title, body: stored.body, blocks: stored.blocks });
    setLoaded(true);
  }, [stored]);

  useEffect(() => {
    if (loaded && focusTitle) titleField.current?.focus();
  }, [loaded]);

  const save = (): Promise<void> => {
    clearTimeout(timer.current);
    if (!dirty.current) return saving.current ?? Promise.resolve();
    const at = edits.current;
    const { title: savedTitle, body: savedBody, blocks: savedBlocks } = local.current;
    const run = (async () => {
      await saving.current?.catch(() => {});
      try {
        const r = await calls.save(noteId, savedTitle, savedBlocks ? { blocks: savedBlocks } : { body: savedBody });
        if (r.failed) {
          setState('failed');
          setMessage(r.message);
          if (r.retry) timer.current = setTimeout(() => void save(), retryDelayMs);
          return;
        }
        if (edits.current === at) {
          dirty.current = false;
          setState('saved');
          setMessage(null);
        }
      } catch {
        setState('failed');
        setMessage(null);
        timer.current = setTimeout(() => void save(), retryDelayMs);
      }
    })();
    saving.current = run;
    return run;
  };

  // Saves what is left when the editor closes.
  useEffect(
    () => () => {
      clearTimeout(timer.current);
      if (dirty.current) void save();
    },
    [],
  );

  const edited = (next: Partial<typeof local.current>) => {
    local.current = { ...local.current, ...next };
    edits.current += 1;
    dirty.current = true;
    setState('pending');
    clearTimeout(timer.current);
    timer.current = setTimeout(() => void save(), saveDelayMs);
  };

  const editBlocks = async (edit: BlockEdit) => {
    const current = local.current.blocks ?? [];
    const r = await calls.editBlocks(current, edit);
    setBlocks(r.blocks);
    edited({ blocks: r.blocks, body: r.body });
  };

  if (!stored || !stored.found) {
    return <section class="vo-note-editor" aria-busy="true" data-note-editor={noteId} />;
  }

  const run = async (key: string) => {
    switch (key) {
      case 'makeTask': {
        await save();
        const made = await calls.makeTask(noteId);
        if (made) onOpenTask?.(made.id);
        return;
      }
      case 'blocks':
      case 'noBlocks': {
        const r = await calls.convert(local.current.blocks ? { blocks: local.current.blocks } : { body: local.current.body }, key === 'blocks' ? 'blocks' : 'plain');
        setBody(r.body);
        setBlocks(r.blocks);
        edited({ body: r.body, blocks: r.blocks });
        return;
      }
      case 'detach':
        void calls.place(noteId, stored.cloudX, stored.cloudY, null);
        return;
      case 'moveToList':
      case 'moveToCloud':
      case 'moveToVault': {
        await save();
        const space: Space = key === 'moveToList' ? 'list' : key === 'moveToCloud' ? 'cloud' : 'vault';
        void calls.moveTo(noteId, space);
        return;
      }
      case 'addToCloud':
      case 'removeFromCloud':
        void calls.setInCloud(noteId, key === 'addToCloud');
        return;
      case 'delete':
        clearTimeout(timer.current);
        dirty.current = false;
        void calls.remove(noteId);
        return;
    }
  };

  const entries: UiMenuEntry[] = [];
  for (const e of stored.menu) {
    if (e.danger) entries.push('separator');
    entries.push({ key: e.key, label: e.label, icon: menuIcons[e.key], danger: e.danger, run: () => void run(e.key) });
  }

  const stateText = state === 'failed' ? (message ?? t('notes.stateUnsaved')) : state === 'pending' ? t('notes.stateSaving') : t('notes.stateSaved');
  return (
    <section class="vo-note-editor" data-note-editor={noteId} data-save-state={state}>
      <div class="vo-note-editor__head">
        <input
          ref={titleField}
          class="vo-note-editor__title"
          type="text"
          maxLength={200}
          value={title}
          placeholder={t('notes.titlePlaceholder')}
          aria-label={t('notes.titlePlaceholder')}
          data-note-title
          onInput={(e) => {
            const value = (e.currentTarget as HTMLInputElement).value;
            setTitle(value);
            edited({ title: value });
          }}
          onBlur={() => void save()}
        />
        <button
          type="button"
          class="vo-icon-button"
          aria-label={t('task.edit')}
          title={t('task.edit')}
          data-note-menu
          onClick={(e) => {
            const r = (e.currentTarget as HTMLElement).getBoundingClientRect();
            setMenuAt({ x: r.right - 230, y: r.bottom + 4 });
          }}
        >
          <Icon name="more" size={18} />
        </button>
      </div>
      <p class="vo-note-editor__meta">
        <span aria-hidden="true">{stored.updated}</span>
        <span class="vo-visually-hidden">{stored.updatedRelative}</span>
        <span class={`vo-note-editor__state is-${state}`} role={state === 'failed' ? 'alert' : 'status'} data-note-state>
          {stateText}
        </span>
      </p>
      {blocks ? (
        <BlockEditor blocks={blocks} onBlur={() => void save()} onText={(next) => {
          setBlocks(next);
          edited({ blocks: next });
        }} onEdit={(edit) => void editBlocks(edit)} />
      ) : (
        <textarea
          class="vo-note-editor__body"
          value={body}
          placeholder={t('notes.bodyPlaceholder')}
          aria-label={t('notes.bodyPlaceholder')}
          data-note-body
          onInput={(e) => {
            const value = (e.currentTarget as HTMLTextAreaElement).value;
            setBody(value);
            edited({ body: value });
          }}
          onBlur={() => void save()}
        />
      )}
      {menuAt && <Menu x={menuAt.x} y={menuAt.y} entries={entries} onClose={() => setMenuAt(null)} label={t('task.edit')} />}
    </section>
  );
}

function BlockEditor({ blocks, onText, onEdit, onBlur }: { blocks: Block[]; onText(next: Block[]): void; onEdit(edit: BlockEdit): void; onBlur(): void }) {
  const { t } = useI18n();
  const list = useRef<HTMLOListElement>(null);
  const change = (i: number, patch: Partial<Block>) => onText(blocks.map((b, j) => (j === i ? { ...b, ...patch } : b)));
  return (
    <div class="vo-blocks" data-blocks>
      <ol class="vo-blocks__list" ref={list} aria-label={t('notes.blocksLabel')}>
        {blocks.map((b, i) => (
          <li
            key={i}
            class={`vo-block${b.pinned ? ' is-pinned' : ''}`}
            data-block={i}
            onPointerDown={(e) => {
              const target = e.target as HTMLElement;
              if (!target.closest('.vo-block__grip')) return;
              const items = [...(list.current?.children ?? [])] as HTMLElement[];
              startReorder(e, items, i, (from, to) => onEdit({ kind: 'move', index: from, to }));
            }}
          >
            <div class="vo-block__head">
              <span class="vo-block__grip" title={t('notes.dragHint')} aria-hidden="true">
                <Icon name="grip" size={16} />
              </span>
              <input
                class="vo-block__title"
                type="text"
                maxLength={120}
                value={b.title}
                placeholder={t('notes.blockTitle')}
                aria-label={t('notes.blockTitle')}
                data-block-title
                onInput={(e) => change(i, { title: (e.currentTarget as HTMLInputElement).value })}
                onBlur={onBlur}
                onKeyDown={(e) => {
                  if (e.key !== 'Enter' || e.isComposing) return;
                  e.preventDefault();
                  (e.currentTarget.closest('.vo-block')?.querySelector('textarea') as HTMLTextAreaElement | null)?.focus();
                }}
              />
              <button
                type="button"
                class={`vo-icon-button is-small${b.pinned ? ' is-on' : ''}`}
                aria-label={t(b.pinned ? 'notes.unpinBlock' : 'notes.pinBlock')}
                title={t(b.pinned ? 'notes.unpinBlock' : 'notes.pinBlock')}
                aria-pressed={b.pinned}
                data-block-pin
                onClick={() => onEdit({ kind: 'pin', index: i, pinned: !b.pinned })}
              >
                <NoteIcon name="pin" size={16} />
              </button>
              <button
                type="button"
                class="vo-icon-button is-small"
                aria-label={t('notes.deleteBlock')}
                title={t('notes.deleteBlock')}
                data-block-delete
                onClick={() => onEdit({ kind: 'remove', index: i })}
              >
                <Icon name="trash" size={16} />
              </button>
            </div>
            <textarea
              class="vo-block__body"
              rows={3}
              value={b.body}
              placeholder={t('notes.blockBody')}
              aria-label={t('notes.blockBody')}
              data-block-body
              onInput={(e) => change(i, { body: (e.currentTarget as HTMLTextAreaElement).value })}
              onBlur={onBlur}
            />
          </li>
        ))}
      </ol>
      <button type="button" class="vo-add-block" data-block-add onClick={() => onEdit({ kind: 'add' })}>
        <Icon name="plus" size={15} />
        {t('notes.addBlock')}
      </button>
    </div>
  );
}

// The notes page ("/notes", and the notes window alone): the space switch (notes, the cloud while it
// is on, the vault), the list of the space with the editor of the selected note, and the vault's
// gate while the vault is locked. The engine lists, orders and picks; the page keeps the chosen
// space, the selection and the vault's gate while it is shown.
import { memo } from 'preact/compat';
import { useEffect, useMemo, useRef, useState } from 'preact/hooks';

import { useApp } from '../frame/app';
import { useI18n } from '../frame/i18n';
import { Button } from '../ui/Button';
import { Icon } from '../ui/Icon';
import { EmptyState } from '../tasks/list/parts';
import { TaskPanel } from '../tasks/panel';
import type { NoteRow, NotesPageView, NoteView, Space } from './api';
import { noteCalls } from './api';
import { NoteEditor } from './NoteEditor';
import { NoteIcon } from './icons';
import { useLatestLive } from './live';
import { onOpenNote, pendingOpenNote, takeOpenNote } from './openRequest';
import { startReorder } from './reorder';
import { VaultGate } from './VaultGate';
import { CloudView } from './cloud/CloudView';
import './notes.css';

// How often at most the page tells the vault about key and pointer presses.
const activityEveryMs = 1000;

// Key and pointer presses anywhere in the window keep an open vault open; they are passed on at most
// once a second, each with how long ago the last press was.
function useVaultActivity(gate: string | null, report: (gate: string, idleMs: number) => void): void {
  useEffect(() => {
    if (!gate) return;
    let last = 0;
    let sentAt = 0;
    let timer: ReturnType<typeof setTimeout> | undefined;
    const send = () => {
      timer = undefined;
      sentAt = performance.now();
      report(gate, Math.max(0, Math.round(sentAt - last)));
    };
    const press = () => {
      last = performance.now();
      if (timer) return;
      const wait = sentAt + activityEveryMs - last;
      if (wait <= 0) send();
      else timer = setTimeout(send, wait);
    };
    addEventListener('keydown', press, true);
    addEventListener('pointerdown', press, true);
    return () => {
      clearTimeout(timer);
      removeEventListener('keydown', press, true);
      removeEventListener('pointerdown', press, true);
    };
  }, [gate]);
}

interface RowProps {
  row: NoteRow;
  index: number;
  selected: boolean;
  focusable: boolean;
  hint: string;
  // Stable across renders, so that a row whose own props did not change is not drawn again.
  on: { current: { select(id: string): void; key(e: KeyboardEvent, row: NoteRow, i: number): void; press(e: PointerEvent, i: number): void } };
}

const NoteListRow = memo(function NoteListRow({ row, index, selected, focusable, hint, on }: RowProps) {
  return (
    <li
      role="option"
      aria-selected={selected}
      tabIndex={focusable ? 0 : -1}
      class={`vo-note-row${selected ? ' is-selected' : ''}`}
      data-note-row={row.id}
      title={hint}
      onClick={() => on.current.select(row.id)}
      onKeyDown={(e) => on.current.key(e, row, index)}
      onPointerDown={(e) => on.current.press(e, index)}
    >
      <span class="vo-note-row__title">
        <span class={row.untitled ? 'is-untitled' : ''} data-note-row-title>
          {row.title}
        </span>
        {row.inCloud && (
          <span class="vo-note-row__cloud" title={row.inCloudLabel} aria-label={row.inCloudLabel}>
            <NoteIcon name="ring" size={12} />
          </span>
        )}
      </span>
      <span class={`vo-note-row__line${row.lineIsDate ? ' is-date' : ''}`}>{row.line}</span>
    </li>
  );
}, sameRow);

function sameRow(a: RowProps, b: RowProps): boolean {
  const x = a.row;
  const y = b.row;
  return (
    a.index === b.index &&
    a.selected === b.selected &&
    a.focusable === b.focusable &&
    a.hint === b.hint &&
    a.on === b.on &&
    x.id === y.id &&
    x.title === y.title &&
    x.untitled === y.untitled &&
    x.line === y.line &&
    x.lineIsDate === y.lineIsDate &&
    x.inCloud === y.inCloud &&
    x.inCloudLabel === y.inCloudLabel
  );
}

// A list of thousands of notes: a change of selection draws the two rows it touches, not every row.
function NoteList({ view, selected, onSelect, onReorder }: { view: NotesPageView; selected: string | null; onSelect(id: string): void; onReorder(from: number, to: number): void }) {
  const { t } = useI18n();
  const list = useRef<HTMLUListElement>(null);
  const rows = view.rows;
  useEffect(() => {
    list.current?.querySelector('.is-selected')?.scrollIntoView({ block: 'nearest' });
  }, [selected]);
  const on = useRef<RowProps['on']['current']>(null!);
  on.current = {
    select: onSelect,
    key: (e, row, i) => {
      if (e.key !== 'ArrowDown' && e.key !== 'ArrowUp') return;
      e.preventDefault();
      const to = i + (e.key === 'ArrowDown' ? 1 : -1);
      if (to < 0 || to >= rows.length) return;
      if (e.altKey) {
        onReorder(i, to);
      } else {
        onSelect(rows[to].id);
      }
      requestAnimationFrame(() => list.current?.querySelector<HTMLElement>(`[data-note-row="${e.altKey ? row.id : rows[to].id}"]`)?.focus());
    },
    press: (e, i) => startReorder(e, [...(list.current?.children ?? [])] as HTMLElement[], i, onReorder),
  };
  const hint = t('notes.dragHint');
  return (
    <ul class="vo-note-list" role="listbox" aria-label={t('notes.list')} ref={list} data-note-list>
      {rows.map((row, i) => (
        <NoteListRow key={row.id} row={row} index={i} selected={row.id === selected} focusable={row.id === selected || (!selected && i === 0)} hint={hint} on={on} />
      ))}
    </ul>
  );
}

export function NotesPage({ standalone = false }: { standalone?: boolean }) {
  const app = useApp();
  const { t } = useI18n();
  const calls = useMemo(() => noteCalls(app.bridge), [app.bridge]);
  const [space, setSpaceState] = useState<Space | null>(null);
  const [selected, setSelected] = useState<string | null>(null);
  // The note the engine was last asked about. A click on a listed row changes only the selection;
  // the engine is asked again (and picks) only when the selection is not among the listed rows.
  const [asked, setAsked] = useState<string | null>(null);
  const [focusFor, setFocusFor] = useState<string | null>(null);
  const [gate, setGate] = useState<string | null>(null);
  const [task, setTask] = useState<string | null>(null);
  const lastListNote = useRef<string | null>(null);

  // Where the page starts: an open-note request, else the remembered space and note.
  useEffect(() => {
    let current = true;
    void calls.pageStart().then(async (start) => {
      if (!current) return;
      lastListNote.current = start.lastNote;
      const request = pendingOpenNote();
      if (request) {
        const note = await app.bridge.call<NoteView>('query.run', { query: 'notes.note', params: { id: request.id } }).catch(() => null);
        if (!current) return;
        if (note?.found && note.space !== 'vault' && !note.projectId) {
          takeOpenNote(request.id);
          setSpaceState(note.space);
          setSelected(request.id);
          setAsked(request.id);
          if (request.focusTitle) setFocusFor(request.id);
          return;
        }
      }
      setSpaceState(start.space);
      setSelected(start.space === 'list' ? start.lastNote : null);
      setAsked(start.space === 'list' ? start.lastNote : null);
    });
    return () => {
      current = false;
    };
  }, []);

  const params: Record<string, unknown> = { space: space ?? 'list', selected: asked };
  if (space === 'vault' && gate) params.gate = gate;
  const latest = useLatestLive<NotesPageView>(space ? 'notes.page' : null, params);
  // The last result stays while a new selection loads, but never shows another space's notes.
  const view = latest && latest.space === space ? latest : undefined;

  // The cloud is offered only while it is on; a remembered cloud falls back to the list.
  useEffect(() => {
    if (latest && space === 'cloud' && !latest.spaces.some((s) => s.key === 'cloud')) choose('list');
  }, [latest, space]);

  const listed = useMemo(() => new Set(view?.rows.map((r) => r.id)), [view]);
  const shown = selected !== null && listed.has(selected);

  // A selection that is not listed (gone, or not arrived yet) is put to the engine, whose pick (the
  // first note when the asked one is not listed) becomes the selection; a result still answering an
  // earlier question changes nothing.
  useEffect(() => {
    // The cloud opens nothing by itself.
    if (!view || view.locked || shown || space === 'cloud') return;
    if (asked !== selected) setAsked(selected);
    else if (view.asked === asked && view.selected !== selected) setSelected(view.selected);
  }, [latest, selected, asked]);

  useEffect(() => {
    if (space !== 'list' || !selected || !shown) return;
    lastListNote.current = selected;
    void calls.select(selected);
  }, [space, selected, shown]);

  // The vault's gate lives while the vault is chosen; leaving it locks the vault.
  useEffect(() => {
    if (space !== 'vault') return;
    let current = true;
    let opened: string | null = null;
    void calls.openGate().then((g) => {
      opened = g.gate;
      if (current) setGate(g.gate);
      else void calls.closeGate(g.gate);
    });
    return () => {
      current = false;
      setGate(null);
      if (opened) void calls.closeGate(opened);
    };
  }, [space]);
  useVaultActivity(space === 'vault' && view && !view.locked ? gate : null, (g, idle) => void calls.activity(g, idle).catch(() => {}));

  // Later open-note requests select their note, in its own space.
  useEffect(
    () =>
      onOpenNote((request) => {
        void app.bridge.call<NoteView>('query.run', { query: 'notes.note', params: { id: request.id } }).then((note) => {
          if (!note.found || note.space === 'vault' || note.projectId) return;
          if (!takeOpenNote(request.id)) return;
          if (note.space !== space) choose(note.space, request.id);
          else setSelected(request.id);
          if (request.focusTitle) setFocusFor(request.id);
        });
      }),
    [space],
  );

  function choose(next: Space, select: string | null = null) {
    setSpaceState(next);
    void calls.setSpace(next);
    const picked = select ?? (next === 'list' ? lastListNote.current : null);
    setSelected(picked);
    setAsked(picked);
    setFocusFor(null);
  }

  const cloudCreate = useRef<(() => void) | null>(null);
  const create = async () => {
    if (!space) return;
    if (space === 'cloud') return cloudCreate.current?.();
    const made = await calls.create(space === 'list' ? {} : { space });
    if (!made) return;
    setSelected(made.id);
    setFocusFor(made.id);
  };

  const locked = space === 'vault' && (!view || view.locked);
  const Shell = standalone ? 'div' : 'main';
  return (
    <Shell class={`vo-page vo-page--wide vo-notes-page${standalone ? ' is-standalone' : ''}`} data-page="notes" data-space={space ?? ''} aria-busy={!view || undefined}>
      <header class="vo-page__head vo-notes-head">
        {!standalone && <h1 class="vo-page__title">{t('notes.title')}</h1>}
        {latest && (
          <div class="vo-switch vo-notes-spaces" role="group" aria-label={latest.label} data-spaces>
            {latest.spaces.map((s) => (
              <button
                key={s.key}
                type="button"
                class={`vo-switch__item${s.key === space ? ' is-current' : ''}`}
                aria-pressed={s.key === space}
                data-space-choice={s.key}
                onClick={() => s.key !== space && choose(s.key)}
              >
                {s.label}
              </button>
            ))}
          </div>
        )}
        <div class="vo-notes-head__actions">
          {space === 'vault' && !locked && gate && (
            <Button variant="ghost" data-vault-lock onClick={() => void calls.lock(gate)}>
              <NoteIcon name="lock" size={16} />
              {t('notes.vaultLock')}
            </Button>
          )}
          {!locked && view && (
            <Button variant="primary" data-notes-new onClick={() => void create()}>
              <Icon name="plus" size={16} />
              {t('notes.new')}
            </Button>
          )}
        </div>
      </header>
      {view && locked && gate && (
        <div class="vo-vault-host">
          <VaultGate gate={gate} />
        </div>
      )}
      {view && space === 'cloud' && (
        <CloudView
          openId={selected}
          focusTitle={focusFor === selected}
          onOpen={(id, focus = false) => {
            setSelected(id);
            setFocusFor(focus ? id : null);
          }}
          createSlot={cloudCreate}
        />
      )}
      {view && !locked && space !== 'cloud' && view.rows.length === 0 && view.empty && <EmptyState empty={view.empty} icon={space === 'vault' ? 'archive' : 'notes'} />}
      {view && !locked && space !== 'cloud' && view.rows.length > 0 && (
        <div class="vo-notes-body">
          <NoteList
            view={view}
            selected={selected}
            onSelect={(id) => {
              setSelected(id);
              setFocusFor(null);
            }}
            onReorder={(from, to) => void calls.reorder(view.rows.map((r) => r.id), from, to)}
          />
          {selected ? (
            <NoteEditor
              key={selected}
              noteId={selected}
              gate={space === 'vault' ? gate : null}
              focusTitle={focusFor === selected}
              onOpenTask={setTask}
            />
          ) : (
            <p class="vo-note-editor vo-note-editor--none" data-note-none>
              {t('notes.pickNote')}
            </p>
          )}
        </div>
      )}
      {task && <TaskPanel key={task} taskId={task} onClose={() => setTask(null)} />}
    </Shell>
  );
}


// The list behaviour every task page shares: the selected row and the picked rows, the task panel,
// the row menu, the bulk bar, completion with its slide-out, and the keys that act on rows. A page
// wraps its lists in <TaskPageFrame> with its rows in displayed order.
//
// The page's state lives in a small store rather than in the context value, so that moving the
// selection through a list of a thousand rows redraws the two rows concerned, not the list.
import type { ComponentChildren } from 'preact';
import { createContext } from 'preact';
import { useContext, useEffect, useMemo, useRef, useState } from 'preact/hooks';

import { useApp } from '../../frame/app';
import { navigate } from '../../frame/router';
import type { Row, TaskCalls } from '../api';
import { useTaskCalls } from '../live';
import { TaskPanel } from '../panel/TaskPanel';
import { activeKeys } from './activeKeys';
import { BulkBar } from './BulkBar';
import type { KeyCommand } from './keys';
import { RowMenu } from './RowMenu';
import type { Selection } from './selection';
import { clickRow, emptySelection, escapeStep, moveSelection, neighbourOf, pickedInOrder, pruneSelection } from './selection';

// How long a completed row slides out before it leaves the list.
export const slideOutMs = 280;

export interface PageState {
  selection: Selection;
  panelId: string | null;
  // Rows sliding out after their completion.
  leaving: ReadonlySet<string>;
  // Ticked while their completion is on its way (the box shows the tick at once).
  ticking: ReadonlySet<string>;
  // Rows drawn so far: long pages draw their first rows at once and the rest in the next frames.
  budget: number;
  menu: { row: Row; x: number; y: number } | null;
}

type Listener = () => void;

export class PageStore {
  private listeners = new Set<Listener>();
  constructor(public state: PageState) {}
  set(patch: Partial<PageState> | ((s: PageState) => Partial<PageState>)): void {
    const next = typeof patch === 'function' ? patch(this.state) : patch;
    let changed = false;
    for (const key of Object.keys(next) as (keyof PageState)[]) {
      if (next[key] !== this.state[key]) changed = true;
    }
    if (!changed) return;
    this.state = { ...this.state, ...next };
    for (const l of [...this.listeners]) l();
  }
  subscribe(listener: Listener): () => void {
    this.listeners.add(listener);
    return () => this.listeners.delete(listener);
  }
}

export interface TaskPageApi {
  store: PageStore;
  click(row: Row, event: MouseEvent): void;
  toggle(row: Row): void;
  menu(row: Row, x: number, y: number): void;
  openPanel(id: string): void;
}

const PageContext = createContext<TaskPageApi | null>(null);

export function useTaskPage(): TaskPageApi | null {
  return useContext(PageContext);
}

// A value derived from the page's state; the component redraws only when it changes.
export function usePageState<T>(page: TaskPageApi | null, pick: (s: PageState) => T, fallback: T, same: (a: T, b: T) => boolean = Object.is): T {
  const [value, setValue] = useState(() => (page ? pick(page.store.state) : fallback));
  const latest = useRef({ pick, same, value });
  latest.current = { pick, same, value };
  useEffect(() => {
    if (!page) return;
    const check = () => {
      const next = latest.current.pick(page.store.state);
      if (!latest.current.same(latest.current.value, next)) {
        latest.current.value = next;
        setValue(() => next);
      }
    };
    check();
    return page.store.subscribe(check);
  }, [page]);
  return value;
}

export interface RowFlags {
  selected: boolean;
  picked: boolean;
  leaving: boolean;
  ticked: boolean;
}

const noFlags: RowFlags = { selected: false, picked: false, leaving: false, ticked: false };

export function useRowFlags(page: TaskPageApi | null, id: string): RowFlags {
  return usePageState(
    page,
    (s) => ({
      selected: s.selection.selected === id,
      picked: s.selection.picked.includes(id),
      leaving: s.leaving.has(id),
      ticked: s.ticking.has(id),
    }),
    noFlags,
    (a, b) => a.selected === b.selected && a.picked === b.picked && a.leaving === b.leaving && a.ticked === b.ticked,
  );
}

// Rows drawn in the first frame, and how many more each later frame adds.
const firstRows = 30;
const rowsPerFrame = 400;

interface Props {
  // Every selectable row of the page in displayed order.
  rows: Row[];
  // The page keeps completed tasks in its lists (they stay, ticked, instead of sliding out).
  keepsCompleted?: boolean;
  children: ComponentChildren;
}

function without(set: ReadonlySet<string>, id: string): ReadonlySet<string> {
  if (!set.has(id)) return set;
  const next = new Set(set);
  next.delete(id);
  return next;
}

export function TaskPageFrame({ rows, keepsCompleted = false, children }: Props) {
  const app = useApp();
  const calls = useTaskCalls();
  const order = useMemo(() => rows.filter((r) => !r.preview).map((r) => r.id), [rows]);
  const byId = useMemo(() => new Map(rows.map((r) => [r.id, r])), [rows]);
  const facts = useRef({ order, byId, keepsCompleted, calls });
  facts.current = { order, byId, keepsCompleted, calls };

  const store = useMemo(
    () => new PageStore({ selection: emptySelection, panelId: null, leaving: new Set(), ticking: new Set(), budget: firstRows, menu: null }),
    [],
  );
  const api = useMemo(() => pageApi(store, () => facts.current), [store]);
  const [state, setState] = useState(store.state);
  useEffect(() => store.subscribe(() => setState(store.state)), [store]);

  // The rest of a long page follows frame by frame.
  useEffect(() => {
    if (state.budget >= rows.length) return;
    const id = requestAnimationFrame(() => store.set((s) => ({ budget: s.budget + rowsPerFrame })));
    return () => cancelAnimationFrame(id);
  }, [state.budget, rows.length]);

  // Rows that left the list take their picks with them; the selection stays while its panel is open.
  useEffect(() => {
    store.set((s) => ({
      selection: pruneSelection(s.selection, order, s.selection.selected !== null && s.selection.selected === s.panelId),
      leaving: s.leaving.size === 0 ? s.leaving : new Set([...s.leaving].filter((id) => byId.has(id))),
      ticking: s.ticking.size === 0 ? s.ticking : new Set([...s.ticking].filter((id) => byId.has(id) && !byId.get(id)!.closed)),
    }));
  }, [order, byId]);

  // The selected row stays in view.
  useEffect(() => {
    const id = state.selection.selected;
    if (!id) return;
    document.querySelector<HTMLElement>(`[data-row-id="${CSS.escape(id)}"]`)?.scrollIntoView({ block: 'nearest' });
  }, [state.selection.selected]);

  // A task some other place asked to open, now or when it asks again while this page is shown.
  useEffect(() => {
    const take = () => {
      const id = takePendingPanel();
      if (id) api.openPanel(id);
    };
    take();
    addEventListener(OPEN_TASK_EVENT, take);
    return () => removeEventListener(OPEN_TASK_EVENT, take);
  }, [api]);

  // Keys that act on rows reach the page that is shown.
  useEffect(() => activeKeys.claim((command) => runKey(command, api, store, facts.current, app.today.get().today)), [api]);

  const pickedRows = pickedInOrder(state.selection, order);
  const menu = state.menu;
  return (
    <PageContext.Provider value={api}>
      <div class={`vo-task-page${state.panelId ? ' has-panel' : ''}`}>
        <div class="vo-task-page__lists">{children}</div>
        {state.panelId && <TaskPanel key={state.panelId} taskId={state.panelId} onClose={() => store.set({ panelId: null })} />}
      </div>
      {pickedRows.length > 0 && (
        <BulkBar
          ids={pickedRows}
          onSelectAll={() => store.set((s) => ({ selection: { ...s.selection, picked: [...order] } }))}
          onDone={() => store.set((s) => ({ selection: { ...s.selection, picked: [] } }))}
        />
      )}
      {menu && (
        <RowMenu
          row={menu.row}
          x={menu.x}
          y={menu.y}
          onClose={() => store.set({ menu: null })}
          onOpen={() => api.openPanel(menu.row.id)}
          onDelete={() => removeRow(store, facts.current, menu.row.id)}
        />
      )}
    </PageContext.Provider>
  );
}

interface Facts {
  order: string[];
  byId: Map<string, Row>;
  keepsCompleted: boolean;
  calls: TaskCalls;
}

function completeRow(store: PageStore, facts: Facts, row: Row): void {
  store.set((s) => ({ ticking: new Set(s.ticking).add(row.id) }));
  if (facts.keepsCompleted && !row.repeat) {
    void facts.calls.complete(row.id);
    return;
  }
  // The selection moves on before the task leaves the list.
  const next = neighbourOf(row.id, facts.order);
  store.set((s) => ({
    selection: s.selection.selected === row.id ? { ...s.selection, selected: next, anchor: next } : s.selection,
    leaving: new Set(s.leaving).add(row.id),
  }));
  setTimeout(() => {
    void facts.calls.complete(row.id).finally(() => store.set((s) => ({ leaving: without(s.leaving, row.id) })));
  }, slideOutMs);
}

function removeRow(store: PageStore, facts: Facts, id: string): void {
  const next = neighbourOf(id, facts.order);
  store.set((s) => ({
    selection: s.selection.selected === id ? { ...s.selection, selected: next, anchor: next } : s.selection,
    panelId: s.panelId === id ? null : s.panelId,
  }));
  void facts.calls.remove(id);
}

function pageApi(store: PageStore, facts: () => Facts): TaskPageApi {
  const toggle = (row: Row) => {
    if (row.preview) return;
    if (row.status === 'done') void facts().calls.reopen(row.id);
    else if (row.status !== 'canceled') completeRow(store, facts(), row);
  };
  return {
    store,
    toggle,
    click(row, event) {
      if (row.preview) return;
      const keys = { toggle: event.ctrlKey || event.metaKey, range: event.shiftKey };
      const { selection, open } = clickRow(store.state.selection, row.id, keys, facts().order);
      store.set(open ? { selection, panelId: row.id } : { selection });
    },
    menu(row, x, y) {
      if (row.preview) return;
      store.set((s) => ({ selection: { ...s.selection, selected: row.id, anchor: row.id }, menu: { row, x, y } }));
    },
    openPanel(id) {
      store.set((s) => ({ selection: { ...s.selection, selected: id, anchor: id }, panelId: id }));
    },
  };
}

function runKey(command: KeyCommand, api: TaskPageApi, store: PageStore, facts: Facts, today: string): boolean {
  const { selection: s, panelId: panel } = store.state;
  const { order, byId, calls } = facts;
  const picked = pickedInOrder(s, order);
  switch (command.kind) {
    case 'move':
      store.set({ selection: moveSelection(s, command.delta, order) });
      return true;
    case 'escape': {
      const step = escapeStep(s, panel !== null);
      if (step === 'clear-picks') store.set({ selection: { ...s, picked: [] } });
      else if (step === 'close-panel') store.set({ panelId: null });
      else if (step === 'clear-selection') store.set({ selection: emptySelection });
      return step !== 'nothing';
    }
  }
  if (picked.length > 0) {
    if (command.kind === 'complete') {
      store.set({ selection: { ...s, picked: [] } });
      void calls.completeMany(picked);
      return true;
    }
    if (command.kind === 'delete') {
      store.set({ selection: { ...s, picked: [] }, panelId: panel && picked.includes(panel) ? null : panel });
      void calls.removeMany(picked);
      return true;
    }
  }
  const row = s.selected ? byId.get(s.selected) : undefined;
  if (!row) return false;
  switch (command.kind) {
    case 'open':
      store.set({ panelId: row.id });
      return true;
    case 'complete':
      api.toggle(row);
      // A task that stays in the list (reopened, or kept when completed) hands the selection on.
      if (row.status === 'done' || (facts.keepsCompleted && !row.repeat)) store.set({ selection: moveSelection(s, 1, order) });
      return true;
    case 'delete':
      removeRow(store, facts, row.id);
      return true;
    case 'focus':
      if (!row.closed) startFocus(row.id);
      return true;
    case 'date':
      void calls.reschedule([row.id], command.when === 'today' ? today : addDays(today, 1));
      return true;
    case 'duplicate':
      void calls.duplicate(row.id);
      return true;
    case 'priority':
      void calls.setPriority(row.id, command.value);
      return true;
  }
  return false;
}

// A task to open in the panel of the page shown next (a toast's "Open" that leads to another page).
let pendingPanel: string | null = null;
const OPEN_TASK_EVENT = 'vorsel:open-task';

// Shows the page at `route` with the task's panel open.
export function openTaskAt(route: string, id: string): void {
  pendingPanel = id;
  if (location.pathname === route) dispatchEvent(new CustomEvent(OPEN_TASK_EVENT));
  else navigate(route);
}

function takePendingPanel(): string | null {
  const id = pendingPanel;
  pendingPanel = null;
  return id;
}

// Focus on a task belongs to the focus timer; the request goes out as a window event it listens to.
export function startFocus(taskId: string): void {
  dispatchEvent(new CustomEvent('vorsel:focus-start', { detail: { taskId } }));
}

// A date `days` after `date` (both "YYYY-MM-DD"); calendar arithmetic only, no time zone involved.
export function addDays(date: string, days: number): string {
  const [y, m, d] = date.split('-').map(Number);
  const t = new Date(Date.UTC(y, m - 1, d + days));
  return t.toISOString().slice(0, 10);
}

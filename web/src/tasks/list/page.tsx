// The list behaviour every task page shares: the selected row and the picked rows, the task panel,
// the row menu, the bulk bar, completion with its slide-out, and the keys that act on rows. A page
// wraps its lists in <TaskPageFrame> with its rows in displayed order.
import type { ComponentChildren } from 'preact';
import { createContext } from 'preact';
import { useCallback, useContext, useEffect, useMemo, useRef, useState } from 'preact/hooks';

import { useApp } from '../../frame/app';
import type { Row } from '../api';
import { useTaskCalls } from '../live';
import { TaskPanel } from '../panel/TaskPanel';
import { BulkBar } from './BulkBar';
import { activeKeys } from './activeKeys';
import type { KeyCommand } from './keys';
import { RowMenu } from './RowMenu';
import type { Selection } from './selection';
import { clickRow, emptySelection, escapeStep, moveSelection, neighbourOf, pickedInOrder, pruneSelection } from './selection';

// How long a completed row slides out before it leaves the list.
export const slideOutMs = 280;

export interface TaskPageApi {
  selection: Selection;
  panelId: string | null;
  leaving: ReadonlySet<string>;
  // Ticked while their completion is on its way (the box shows the tick at once).
  ticking: ReadonlySet<string>;
  click(row: Row, event: MouseEvent): void;
  toggle(row: Row): void;
  menu(row: Row, x: number, y: number): void;
  openPanel(id: string): void;
  // Budget of rows drawn so far: long pages draw their first rows at once and the rest in the next
  // frames, so the page paints quickly.
  budget: number;
}

const PageContext = createContext<TaskPageApi | null>(null);

export function useTaskPage(): TaskPageApi | null {
  return useContext(PageContext);
}

// Rows drawn in the first frame, and how many more each later frame adds.
const firstRows = 60;
const rowsPerFrame = 400;

function useRenderBudget(total: number): number {
  const [budget, setBudget] = useState(firstRows);
  useEffect(() => {
    if (budget >= total) return;
    const id = requestAnimationFrame(() => setBudget((b) => b + rowsPerFrame));
    return () => cancelAnimationFrame(id);
  }, [budget, total]);
  return budget;
}

interface Props {
  // Every selectable row of the page in displayed order.
  rows: Row[];
  // The page keeps completed tasks in its lists (they stay, ticked, instead of sliding out).
  keepsCompleted?: boolean;
  children: ComponentChildren;
}

export function TaskPageFrame({ rows, keepsCompleted = false, children }: Props) {
  const app = useApp();
  const calls = useTaskCalls();
  const [selection, setSelection] = useState<Selection>(emptySelection);
  const [panelId, setPanelId] = useState<string | null>(null);
  const [leaving, setLeaving] = useState<ReadonlySet<string>>(new Set());
  const [ticking, setTicking] = useState<ReadonlySet<string>>(new Set());
  const [menuAt, setMenuAt] = useState<{ row: Row; x: number; y: number } | null>(null);
  const budget = useRenderBudget(rows.length);

  const order = useMemo(() => rows.filter((r) => !r.preview).map((r) => r.id), [rows]);
  const byId = useMemo(() => new Map(rows.map((r) => [r.id, r])), [rows]);

  // Rows that left the list take their picks with them; the selection stays while its panel is open.
  useEffect(() => {
    setSelection((s) => pruneSelection(s, order, s.selected !== null && s.selected === panelId));
    setLeaving((set) => (set.size === 0 ? set : new Set([...set].filter((id) => byId.has(id)))));
    setTicking((set) => (set.size === 0 ? set : new Set([...set].filter((id) => byId.has(id) && !byId.get(id)!.closed))));
  }, [order, byId]);

  // The selected row stays in view.
  useEffect(() => {
    if (!selection.selected) return;
    const el = document.querySelector<HTMLElement>(`[data-row-id="${CSS.escape(selection.selected)}"]`);
    el?.scrollIntoView({ block: 'nearest' });
  }, [selection.selected]);

  const state = useRef({ selection, panelId, order, byId, keepsCompleted });
  state.current = { selection, panelId, order, byId, keepsCompleted };

  const complete = useCallback(
    (row: Row) => {
      const { order: shown, keepsCompleted: keeps } = state.current;
      setTicking((set) => new Set(set).add(row.id));
      if (keeps && !row.repeat) {
        void calls.complete(row.id);
        return;
      }
      // The selection moves on before the task leaves the list.
      setSelection((s) => (s.selected === row.id ? { ...s, selected: neighbourOf(row.id, shown), anchor: neighbourOf(row.id, shown) } : s));
      setLeaving((set) => new Set(set).add(row.id));
      setTimeout(() => {
        void calls.complete(row.id).finally(() => {
          setLeaving((set) => {
            const next = new Set(set);
            next.delete(row.id);
            return next;
          });
        });
      }, slideOutMs);
    },
    [calls],
  );

  const toggle = useCallback(
    (row: Row) => {
      if (row.preview) return;
      if (row.status === 'done') void calls.reopen(row.id);
      else if (row.status !== 'canceled') complete(row);
    },
    [calls, complete],
  );

  const remove = useCallback(
    (id: string) => {
      const { order: shown } = state.current;
      const next = neighbourOf(id, shown);
      setSelection((s) => (s.selected === id ? { ...s, selected: next, anchor: next } : s));
      setPanelId((p) => (p === id ? null : p));
      void calls.remove(id);
    },
    [calls],
  );

  const api: TaskPageApi = {
    selection,
    panelId,
    leaving,
    ticking,
    budget,
    click(row, event) {
      if (row.preview) return;
      const toggleKey = event.ctrlKey || event.metaKey;
      const { selection: next, open } = clickRow(state.current.selection, row.id, { toggle: toggleKey, range: event.shiftKey }, state.current.order);
      setSelection(next);
      if (open) setPanelId(row.id);
    },
    toggle,
    menu(row, x, y) {
      if (row.preview) return;
      setSelection((s) => ({ ...s, selected: row.id, anchor: row.id }));
      setMenuAt({ row, x, y });
    },
    openPanel(id) {
      setSelection((s) => ({ ...s, selected: id, anchor: id }));
      setPanelId(id);
    },
  };

  // Keys that act on rows reach the page that is shown.
  useEffect(() => {
    return activeKeys.claim((command: KeyCommand) => {
      const { selection: s, panelId: panel, order: shown, byId: rowsById } = state.current;
      const picked = pickedInOrder(s, shown);
      switch (command.kind) {
        case 'move':
          setSelection(moveSelection(s, command.delta, shown));
          return true;
        case 'escape': {
          const step = escapeStep(s, panel !== null);
          if (step === 'clear-picks') setSelection({ ...s, picked: [] });
          else if (step === 'close-panel') setPanelId(null);
          else if (step === 'clear-selection') setSelection(emptySelection);
          return step !== 'nothing';
        }
      }
      if (picked.length > 0) {
        if (command.kind === 'complete') {
          setSelection({ ...s, picked: [] });
          void calls.completeMany(picked);
          return true;
        }
        if (command.kind === 'delete') {
          setSelection({ ...s, picked: [] });
          if (panel && picked.includes(panel)) setPanelId(null);
          void calls.removeMany(picked);
          return true;
        }
      }
      const row = s.selected ? rowsById.get(s.selected) : undefined;
      if (!row) return false;
      switch (command.kind) {
        case 'open':
          setPanelId(row.id);
          return true;
        case 'complete':
          toggle(row);
          // A task that stays in the list (reopened, or kept when completed) hands the selection on.
          if (row.status === 'done' || (state.current.keepsCompleted && !row.repeat)) setSelection(moveSelection(s, 1, shown));
          return true;
        case 'delete':
          remove(row.id);
          return true;
        case 'focus':
          if (!row.closed) startFocus(row.id);
          return true;
        case 'date':
          void calls.reschedule([row.id], command.when === 'today' ? app.today.get().today : addDays(app.today.get().today, 1));
          return true;
        case 'duplicate':
          void calls.duplicate(row.id);
          return true;
        case 'priority':
          void calls.setPriority(row.id, command.value);
          return true;
      }
      return false;
    });
  }, [calls, toggle, remove]);

  const pickedRows = pickedInOrder(selection, order);
  return (
    <PageContext.Provider value={api}>
      <div class={`vo-task-page${panelId ? ' has-panel' : ''}`}>
        <div class="vo-task-page__lists">{children}</div>
        {panelId && (
          <TaskPanel
            key={panelId}
            taskId={panelId}
            onClose={() => {
              setPanelId(null);
            }}
          />
        )}
      </div>
      {pickedRows.length > 0 && (
        <BulkBar
          ids={pickedRows}
          onSelectAll={() => setSelection({ ...selection, picked: [...order] })}
          onDone={() => setSelection({ ...selection, picked: [] })}
        />
      )}
      {menuAt && (
        <RowMenu
          row={menuAt.row}
          x={menuAt.x}
          y={menuAt.y}
          onClose={() => setMenuAt(null)}
          onOpen={() => setPanelId(menuAt.row.id)}
          onDelete={() => remove(menuAt.row.id)}
        />
      )}
    </PageContext.Provider>
  );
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

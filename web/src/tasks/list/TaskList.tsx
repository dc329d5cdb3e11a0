// A list of task rows as one query returned it, reorderable by dragging when its order is the
// user's own. Long lists draw within the page's row budget (the rest follows in the next frames).
import { useEffect, useRef } from 'preact/hooks';

import type { KeyField, Row } from '../api';
import { useTaskCalls } from '../live';
import { registerList } from './dragging';
import { usePageState, useTaskPage } from './page';
import { TaskRow } from './Row';

interface Props {
  listKey: string;
  rows: Row[];
  // Index of the list's first row among the page's rows (for the row budget).
  offset?: number;
  keyField?: KeyField;
  draggable?: boolean;
  dragHint?: string | null;
  // Lists of one group (a project's sections) take rows from each other.
  group?: string | null;
  // The section a row dropped here moves to (project lists).
  sectionId?: string | null;
  previewHint?: string;
  class?: string;
}

export function TaskList({ listKey, rows, offset = 0, keyField = 'sortKey', draggable = false, dragHint = null, group = null, sectionId, previewHint, class: extra }: Props) {
  const calls = useTaskCalls();
  const page = useTaskPage();
  const ids = rows.filter((r) => !r.preview).map((r) => r.id);
  const latest = useRef({ ids, keyField, draggable, dragHint, sectionId });
  latest.current = { ids, keyField, draggable, dragHint, sectionId };

  useEffect(
    () =>
      registerList({
        key: listKey,
        group,
        get ids() {
          return latest.current.ids;
        },
        get draggable() {
          return latest.current.draggable;
        },
        get dragHint() {
          return latest.current.dragHint;
        },
        reorder(list, from, to) {
          void calls.reorder(list, from, to, latest.current.keyField);
        },
        receive:
          sectionId !== undefined
            ? (id, _from, gap) => {
                // In the user's own order the row lands where it was dropped; else at the bottom.
                const place = latest.current.draggable ? { ids: latest.current.ids, to: gap } : undefined;
                void calls.moveToSection(id, latest.current.sectionId ?? null, place);
              }
            : undefined,
      }),
    [listKey, group, sectionId !== undefined, calls],
  );

  const pageBudget = usePageState(page, (s) => s.budget, Infinity);
  const budget = Math.max(0, pageBudget - offset);
  const shown = budget >= rows.length ? rows : rows.slice(0, budget);
  return (
    <ul class={`vo-list${extra ? ` ${extra}` : ''}`} data-drag-list={listKey} data-list={listKey} data-count={rows.length}>
      {shown.map((row) => (
        <TaskRow key={row.id} row={row} listKey={row.preview ? undefined : listKey} previewHint={previewHint} />
      ))}
    </ul>
  );
}

// The selection of a task page: one selected row (highlighted, the one keys act on) and a set of
// picked rows for bulk actions. Rows are named by id; `order` is the page's displayed order.

export interface Selection {
  selected: string | null;
  picked: string[];
  // Where a Shift-click range starts: the row clicked or moved to last.
  anchor: string | null;
}

export const emptySelection: Selection = { selected: null, picked: [], anchor: null };

export interface ClickKeys {
  toggle: boolean; // Ctrl or Cmd held
  range: boolean; // Shift held
}

// A click on a row. A plain click clears the picks, selects the row and asks for its panel;
// Ctrl-click adds or removes the row from the picks; Shift-click adds the range from the anchor.
export function clickRow(s: Selection, id: string, keys: ClickKeys, order: readonly string[]): { selection: Selection; open: boolean } {
  if (keys.range) {
    const from = s.anchor !== null && order.includes(s.anchor) ? s.anchor : (s.selected ?? id);
    const a = order.indexOf(from);
    const b = order.indexOf(id);
    if (a < 0 || b < 0) return { selection: { selected: id, picked: addPicks(s.picked, [id]), anchor: id }, open: false };
    const range = order.slice(Math.min(a, b), Math.max(a, b) + 1);
    return { selection: { selected: id, picked: addPicks(s.picked, range), anchor: from }, open: false };
  }
  if (keys.toggle) {
    const picked = s.picked.includes(id) ? s.picked.filter((p) => p !== id) : [...s.picked, id];
    return { selection: { selected: id, picked, anchor: id }, open: false };
  }
  return { selection: { selected: id, picked: [], anchor: id }, open: true };
}

function addPicks(picked: readonly string[], more: readonly string[]): string[] {
  const out = [...picked];
  for (const id of more) if (!out.includes(id)) out.push(id);
  return out;
}

// Down (+1) or Up (−1). With nothing selected, Down takes the first row and Up the last.
export function moveSelection(s: Selection, delta: number, order: readonly string[]): Selection {
  if (order.length === 0) return { ...s, selected: null };
  const at = s.selected === null ? -1 : order.indexOf(s.selected);
  let next: number;
  if (at < 0) next = delta > 0 ? 0 : order.length - 1;
  else next = Math.max(0, Math.min(order.length - 1, at + delta));
  return { ...s, selected: order[next], anchor: order[next] };
}

// The row that takes the selection when `id` leaves the list: the next one, else the previous.
export function neighbourOf(id: string, order: readonly string[]): string | null {
  const at = order.indexOf(id);
  if (at < 0) return null;
  if (at + 1 < order.length) return order[at + 1];
  return at > 0 ? order[at - 1] : null;
}

// Selects the neighbour of `id` ahead of its leaving the list.
export function selectNeighbour(s: Selection, id: string, order: readonly string[]): Selection {
  if (s.selected !== id) return s;
  const next = neighbourOf(id, order);
  return { ...s, selected: next, anchor: next };
}

// What Esc does: clear the picks, else close the panel, else clear the selection.
export type EscapeStep = 'clear-picks' | 'close-panel' | 'clear-selection' | 'nothing';

export function escapeStep(s: Selection, panelOpen: boolean): EscapeStep {
  if (s.picked.length > 0) return 'clear-picks';
  if (panelOpen) return 'close-panel';
  if (s.selected !== null) return 'clear-selection';
  return 'nothing';
}

// Drops what is no longer shown. The selected row stays when it is gone only if `keepSelected`
// (its panel is open).
export function pruneSelection(s: Selection, order: readonly string[], keepSelected = false): Selection {
  const shown = new Set(order);
  const picked = s.picked.filter((id) => shown.has(id));
  const selected = s.selected !== null && (shown.has(s.selected) || keepSelected) ? s.selected : null;
  const anchor = s.anchor !== null && shown.has(s.anchor) ? s.anchor : selected;
  if (picked.length === s.picked.length && selected === s.selected && anchor === s.anchor) return s;
  return { selected, picked, anchor };
}

// The picked rows in displayed order.
export function pickedInOrder(s: Selection, order: readonly string[]): string[] {
  const set = new Set(s.picked);
  return order.filter((id) => set.has(id));
}

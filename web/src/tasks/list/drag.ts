// Index arithmetic of dragging a row in a list. The engine takes (from, to): the row shown at
// `from` ends up at index `to` of the list once moved.

// The gap a pointer over row `over` stands for: before it on the upper half, after it on the lower.
export function gapAt(over: number, lowerHalf: boolean): number {
  return lowerHalf ? over + 1 : over;
}

// The final index of the dragged row when dropped into `gap` (0..length), or null when the drop
// leaves it where it is.
export function dropTarget(from: number, gap: number, length: number): number | null {
  if (from < 0 || from >= length) return null;
  const g = Math.max(0, Math.min(length, gap));
  const to = g > from ? g - 1 : g;
  return to === from ? null : to;
}

// The row the pointer at `y` is over, given each row's top and height (in order, as laid out), and
// whether it is on the row's lower half. Above the first row counts as its upper half, below the
// last as its lower half; null for an empty list.
export function rowAtY(y: number, rows: readonly { top: number; height: number }[]): { index: number; lowerHalf: boolean } | null {
  if (rows.length === 0) return null;
  let lo = 0;
  let hi = rows.length - 1;
  if (y < rows[0].top) return { index: 0, lowerHalf: false };
  const last = rows[hi];
  if (y >= last.top + last.height) return { index: hi, lowerHalf: true };
  // Rows are laid out top to bottom: find the last row whose top is at or above y.
  while (lo < hi) {
    const mid = (lo + hi + 1) >> 1;
    if (rows[mid].top <= y) lo = mid;
    else hi = mid - 1;
  }
  const r = rows[lo];
  return { index: lo, lowerHalf: y >= r.top + r.height / 2 };
}

// The list as it looks while a drag hovers over `gap`: the dragged id moved there.
export function previewOrder<T>(list: readonly T[], from: number, gap: number): T[] {
  const to = dropTarget(from, gap, list.length);
  if (to === null) return [...list];
  const out = [...list];
  const [item] = out.splice(from, 1);
  out.splice(to, 0, item);
  return out;
}

// Offsets in the quick-add text. The parser reports spans in UTF-16 code units of the text as typed,
// which is how the page counts characters too (String indices, selectionStart), so no conversion
// is needed; these helpers only keep spans and literal ranges in step with edits.

export interface Span {
  start: number;
  end: number;
  kind: string;
}

// A stretch of the text as drawn: plain, or recognised as `kind`.
export interface Segment {
  start: number;
  end: number;
  text: string;
  kind: string | null;
}

export type Range = [number, number];

// The text cut into plain and highlighted stretches. Spans outside the text, empty ones and ones
// overlapping an earlier span are left out.
export function segments(text: string, spans: readonly Span[]): Segment[] {
  const out: Segment[] = [];
  let at = 0;
  const sorted = [...spans].sort((a, b) => a.start - b.start);
  for (const s of sorted) {
    const start = Math.max(0, s.start);
    const end = Math.min(text.length, s.end);
    if (start < at || end <= start) continue;
    if (start > at) out.push({ start: at, end: start, text: text.slice(at, start), kind: null });
    out.push({ start, end, text: text.slice(start, end), kind: s.kind });
    at = end;
  }
  if (at < text.length || out.length === 0) out.push({ start: at, end: text.length, text: text.slice(at), kind: null });
  return out;
}

// Where an edit happened: the stretch of `before` between the common prefix and the common suffix
// of the two texts, and how much longer the text became.
export function locateEdit(before: string, after: string): { start: number; end: number; delta: number } {
  const shortest = Math.min(before.length, after.length);
  let prefix = 0;
  while (prefix < shortest && before.charCodeAt(prefix) === after.charCodeAt(prefix)) prefix++;
  let suffix = 0;
  while (
    suffix < shortest - prefix &&
    before.charCodeAt(before.length - 1 - suffix) === after.charCodeAt(after.length - 1 - suffix)
  )
    suffix++;
  return { start: prefix, end: before.length - suffix, delta: after.length - before.length };
}

// Ranges after an edit: those wholly before it stay, those wholly after it move by the change in
// length, those touching it go.
export function followEdit<T extends { start: number; end: number }>(items: readonly T[], before: string, after: string): T[] {
  if (before === after) return [...items];
  const edit = locateEdit(before, after);
  const out: T[] = [];
  for (const item of items) {
    if (item.end <= edit.start) out.push(item);
    else if (item.start >= edit.end) out.push({ ...item, start: item.start + edit.delta, end: item.end + edit.delta });
  }
  return out;
}

export function followRanges(ranges: readonly Range[], before: string, after: string): Range[] {
  return followEdit(
    ranges.map(([start, end]) => ({ start, end })),
    before,
    after,
  ).map((r) => [r.start, r.end] as Range);
}

// The span that Backspace turns into text: the caret stands exactly at its end, nothing is
// selected, and the caret is not at the end of the whole text.
export function spanEndingAt(spans: readonly Span[], selectionStart: number, selectionEnd: number, textLength: number): Span | null {
  if (selectionStart !== selectionEnd || selectionStart >= textLength) return null;
  return spans.find((s) => s.end === selectionStart && s.start < s.end) ?? null;
}

// The literal ranges with one more, sorted, without repeats.
export function addLiteral(ranges: readonly Range[], start: number, end: number): Range[] {
  if (ranges.some(([s, e]) => s === start && e === end)) return [...ranges];
  return [...ranges, [start, end] as Range].sort((a, b) => a[0] - b[0] || a[1] - b[1]);
}

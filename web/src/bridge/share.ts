// Keeps what did not change: a new result of a live query is given back with every part that equals
// the previous result's part replaced by that part itself, so components that compare their props
// by identity (memoised rows) draw again only where something changed. List items that carry an
// `id` are matched by it, so a row put in or taken out does not make the rows after it look new.

type Plain = Record<string, unknown>;

function isPlain(v: unknown): v is Plain {
  return typeof v === 'object' && v !== null && !Array.isArray(v);
}

function idOf(v: unknown): string | undefined {
  return isPlain(v) && typeof v.id === 'string' ? v.id : undefined;
}

export function share<T>(previous: unknown, next: T): T {
  if (previous === next) return next;
  if (Array.isArray(previous) && Array.isArray(next)) return shareList(previous, next) as T;
  if (isPlain(previous) && isPlain(next)) return shareObject(previous, next) as T;
  return next;
}

function shareList(previous: unknown[], next: unknown[]): unknown[] {
  let byId: Map<string, unknown> | null = null;
  for (const item of previous) {
    const id = idOf(item);
    if (id === undefined) continue;
    byId ??= new Map();
    byId.set(id, item);
  }
  let same = previous.length === next.length;
  const out = next.map((item, i) => {
    const id = idOf(item);
    const before = id !== undefined && byId ? byId.get(id) : previous[i];
    const kept = share(before, item);
    if (kept !== previous[i]) same = false;
    return kept;
  });
  return same ? previous : out;
}

function shareObject(previous: Plain, next: Plain): Plain {
  let same = true;
  let count = 0;
  const out: Plain = {};
  for (const key in next) {
    count++;
    const kept = share(previous[key], next[key]);
    if (kept !== previous[key] || !(key in previous)) same = false;
    out[key] = kept;
  }
  if (same) {
    for (const _ in previous) count--;
    if (count !== 0) same = false;
  }
  return same ? previous : out;
}

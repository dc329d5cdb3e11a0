// Unsent quick-add text, kept per place in the engine's local key store under "vorsel.draft." and
// the field key, and cached in memory. A stored draft that cannot be read counts as none; a draft
// whose text is blank is removed.
import type { Range } from './highlight';

export interface Defaults {
  projectId?: string | null;
  sectionId?: string | null;
  parentId?: string | null;
  dueDate?: string | null;
  pinDate?: boolean;
}

export interface Draft {
  text: string;
  literal: Range[];
}

export interface KeyStore {
  get(key: string): Promise<string | null>;
  set(key: string, value: string): Promise<unknown>;
  remove(key: string): Promise<unknown>;
}

const cache = new Map<string, Draft | null>();

// "quick:" + "u" when the place is undated + ":" + the JSON text of its defaults.
export function fieldKey(defaults: Defaults, undated: boolean): string {
  return `quick:${undated ? 'u' : ''}:${JSON.stringify(defaults)}`;
}

export function draftKey(field: string): string {
  return `vorsel.draft.${field}`;
}

export function readDraftText(stored: string | null): Draft | null {
  if (stored === null) return null;
  try {
    const value = JSON.parse(stored) as unknown;
    if (!value || typeof value !== 'object') return null;
    const { text, literal } = value as { text?: unknown; literal?: unknown };
    if (typeof text !== 'string' || text.trim() === '') return null;
    const ranges: Range[] = [];
    if (Array.isArray(literal)) {
      for (const r of literal) {
        if (Array.isArray(r) && r.length === 2 && Number.isInteger(r[0]) && Number.isInteger(r[1]) && r[0] < r[1] && r[1] <= text.length)
          ranges.push([r[0], r[1]]);
      }
    }
    return { text, literal: ranges };
  } catch {
    return null;
  }
}

export async function loadDraft(store: KeyStore, field: string): Promise<Draft | null> {
  if (cache.has(field)) return cache.get(field) ?? null;
  let stored: string | null = null;
  try {
    stored = await store.get(draftKey(field));
  } catch {
    stored = null;
  }
  const draft = readDraftText(stored);
  if (!cache.has(field)) cache.set(field, draft);
  return cache.get(field) ?? null;
}

export function saveDraft(store: KeyStore, field: string, draft: Draft): void {
  if (draft.text.trim() === '') {
    cache.set(field, null);
    void store.remove(draftKey(field)).catch(() => {});
    return;
  }
  cache.set(field, { text: draft.text, literal: [...draft.literal] });
  void store.set(draftKey(field), JSON.stringify({ text: draft.text, literal: draft.literal })).catch(() => {});
}

export function forgetCachedDrafts(): void {
  cache.clear();
}

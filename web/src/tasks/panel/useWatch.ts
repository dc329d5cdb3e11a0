// A live query of the engine as a component reads it: the newest result, or undefined until the
// first one arrives. Watches of the same query and parameters share one subscription.
import { useEffect, useState } from 'preact/hooks';

import type { Bridge } from '../../bridge';

interface Shared {
  last: unknown;
  has: boolean;
  listeners: Set<(value: unknown) => void>;
  stop: () => void;
}

const shared = new WeakMap<Bridge, Map<string, Shared>>();

export function watchShared<T>(bridge: Bridge, query: string, params: Record<string, unknown>, listener: (value: T) => void): () => void {
  let table = shared.get(bridge);
  if (!table) shared.set(bridge, (table = new Map()));
  const key = `${query} ${JSON.stringify(params)}`;
  let entry = table.get(key);
  if (!entry) {
    const created: Shared = { last: undefined, has: false, listeners: new Set(), stop: () => {} };
    created.stop = bridge.watch<unknown>(query, params, (value) => {
      created.last = value;
      created.has = true;
      for (const l of [...created.listeners]) l(value);
    });
    table.set(key, created);
    entry = created;
  }
  const fn = listener as (value: unknown) => void;
  entry.listeners.add(fn);
  if (entry.has) fn(entry.last);
  const e = entry;
  return () => {
    e.listeners.delete(fn);
    if (e.listeners.size === 0) {
      e.stop();
      table!.delete(key);
    }
  };
}

export function useWatch<T>(bridge: Bridge, query: string | null, params: Record<string, unknown> = {}): T | undefined {
  const [value, setValue] = useState<T | undefined>(undefined);
  const key = query ? `${query} ${JSON.stringify(params)}` : '';
  useEffect(() => {
    setValue(undefined);
    if (!query) return;
    return watchShared<T>(bridge, query, params, setValue);
  }, [bridge, key]);
  return value;
}

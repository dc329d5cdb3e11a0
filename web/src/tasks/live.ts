// Live queries in components: the last result the engine pushed for a query with its parameters.
import { useLayoutEffect, useMemo, useState } from 'preact/hooks';

import { useApp } from '../frame/app';
import { taskCalls } from './api';
import type { TaskCalls } from './api';

// The latest result of `query` with `params`, or undefined until the first one arrives (and after
// the parameters change, until the new one arrives). A null query watches nothing.
export function useLive<T>(query: string | null, params: Record<string, unknown> = {}): T | undefined {
  const app = useApp();
  const key = query === null ? '' : `${query} ${JSON.stringify(params)}`;
  const [state, setState] = useState<{ key: string; value: T } | undefined>(undefined);
  // Subscribed as the component goes on screen, not a frame later after its first paint.
  useLayoutEffect(() => {
    if (query === null) return;
    return app.bridge.watch<T>(query, params, (value) => setState({ key, value }));
  }, [key]);
  return state && state.key === key ? state.value : undefined;
}

// The task calls bound to the app's bridge.
export function useTaskCalls(): TaskCalls {
  const app = useApp();
  return useMemo(() => taskCalls(app.bridge), [app.bridge]);
}

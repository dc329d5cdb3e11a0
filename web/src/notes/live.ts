// A live query whose last result stays on screen while the result for new parameters is on its
// way, so that changing a selection or typing a letter never blanks the page.
import { useLayoutEffect, useState } from 'preact/hooks';

import { useApp } from '../frame/app';

export function useLatestLive<T>(query: string | null, params: Record<string, unknown> = {}): T | undefined {
  const app = useApp();
  const [value, setValue] = useState<T | undefined>(undefined);
  const key = query === null ? '' : `${query} ${JSON.stringify(params)}`;
  // Subscribed as the component goes on screen, not a frame later after its first paint.
  useLayoutEffect(() => {
    if (query === null) return;
    return app.bridge.watch<T>(query, params, setValue);
  }, [app.bridge, key]);
  return value;
}

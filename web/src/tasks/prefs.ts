// The preference the lists need beside their queries: whether completed tasks stay in the lists.
import { useEffect, useState } from 'preact/hooks';

import { useApp } from '../frame/app';

export function useKeepCompleted(): boolean {
  const app = useApp();
  const [keep, setKeep] = useState(false);
  useEffect(() => {
    let current = true;
    app.bridge.call<Record<string, unknown>>('preferences.get').then(
      (prefs) => {
        if (current) setKeep(prefs?.keepCompleted === true);
      },
      () => {},
    );
    return () => {
      current = false;
    };
  }, []);
  return keep;
}

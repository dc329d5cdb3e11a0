// The preferences record as the settings show it: read once, then kept current from the engine's
// "preferences.changed" event and the answers of every change, so a look pulled from the account
// shows in an open settings page at once.
import { useEffect, useState } from 'preact/hooks';

import type { Bridge } from '../bridge';
import { useApp } from '../frame/app';

export type Preferences = Record<string, unknown>;

export function usePreferences(): Preferences | null {
  const app = useApp();
  const [prefs, setPrefs] = useState<Preferences | null>(null);
  useEffect(() => {
    let current = true;
    const off = app.bridge.on('preferences.changed', (p) => setPrefs((p as { preferences: Preferences }).preferences));
    app.bridge.call<Preferences>('preferences.get').then(
      (p) => current && setPrefs((was) => was ?? p),
      () => {},
    );
    return () => {
      current = false;
      off();
    };
  }, [app.bridge]);
  return prefs;
}

// Merges `patch` into the stored record (top-level fields replace); the engine cleans it, stores it
// and tells every window. Failures are ignored: the row shows the stored value again.
export function updatePreferences(bridge: Bridge, patch: Preferences): Promise<Preferences | null> {
  return bridge.call<Preferences>('preferences.update', { patch }).catch(() => null);
}

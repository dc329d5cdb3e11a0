// The app icon chosen on this device is the host's to show: it hears the choice once at start when
// it is not the default (the settings send every later change themselves).
import { useEffect } from 'preact/hooks';

import { commands } from '../bridge';
import { useApp } from '../frame/app';

export function useAppIconAtStart(): void {
  const app = useApp();
  useEffect(() => {
    if (!app.insideHost) return;
    app.bridge.call<Record<string, unknown>>('preferences.get').then(
      (p) => {
        const name = p?.appIcon;
        if (typeof name === 'string' && name !== 'default') void commands(app.bridge).setAppIcon(name).catch(() => {});
      },
      () => {},
    );
  }, [app.bridge]);
}

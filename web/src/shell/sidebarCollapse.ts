// The sidebar's collapsed flag, kept in the preferences record (`sidebarCollapsed`). Collapsed, the
// sidebar shows its icons only and leaves the page the width. A narrow window collapses it by itself;
// opening it there lasts until the window is wide again and is not stored.
import { useEffect, useState } from 'preact/hooks';

import { useApp } from '../frame/app';

const narrowQuery = '(max-width: 760px)';

function useNarrow(): boolean {
  const [narrow, setNarrow] = useState(() => matchMedia(narrowQuery).matches);
  useEffect(() => {
    const list = matchMedia(narrowQuery);
    const changed = () => setNarrow(list.matches);
    list.addEventListener('change', changed);
    return () => list.removeEventListener('change', changed);
  }, []);
  return narrow;
}

export function useSidebarCollapsed(): [boolean, (collapsed: boolean) => void] {
  const app = useApp();
  const [stored, setStored] = useState(false);
  const [openedNarrow, setOpenedNarrow] = useState(false);
  const narrow = useNarrow();
  useEffect(() => {
    let current = true;
    app.bridge.call<Record<string, unknown>>('preferences.get').then(
      (prefs) => current && setStored(prefs?.sidebarCollapsed === true),
      () => {},
    );
    return () => {
      current = false;
    };
  }, [app.bridge]);
  useEffect(() => {
    if (!narrow) setOpenedNarrow(false);
  }, [narrow]);
  const set = (next: boolean) => {
    if (narrow) return setOpenedNarrow(!next);
    setStored(next);
    app.bridge.call('preferences.update', { patch: { sidebarCollapsed: next } }).catch(() => {});
  };
  return [narrow ? !openedNarrow : stored, set];
}

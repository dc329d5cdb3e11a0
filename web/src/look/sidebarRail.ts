// The sidebar style chosen in the appearance settings: an icon rail (64 px, labels as hints on
// hover), a large one (88 px), or nothing (the full sidebar, which may still be folded by hand).
import { usePreferences } from './preferences';

export type SidebarRail = 'icons' | 'big' | null;

export function useSidebarRail(): SidebarRail {
  const prefs = usePreferences();
  if (prefs?.sidebarIcons !== true) return null;
  return prefs.sidebarIconsBig === true ? 'big' : 'icons';
}

// The page routes: real paths changed through the history API. Navigation replaces or pushes the
// address and tells the listeners; the back and forward buttons do the same through popstate.
import { useEffect, useState } from 'preact/hooks';

type Listener = (path: string) => void;
const listeners = new Set<Listener>();

export function currentPath(): string {
  return location.pathname;
}

function notify(): void {
  const path = currentPath();
  for (const l of [...listeners]) l(path);
}

export function navigate(to: string, options: { replace?: boolean } = {}): void {
  const here = location.pathname + location.search + location.hash;
  if (to === here) return;
  if (options.replace) history.replaceState(null, '', to);
  else history.pushState(null, '', to);
  notify();
}

export function onNavigate(listener: Listener): () => void {
  listeners.add(listener);
  return () => listeners.delete(listener);
}

addEventListener('popstate', notify);

export function usePath(): string {
  const [path, setPath] = useState(currentPath());
  useEffect(() => {
    setPath(currentPath());
    return onNavigate(setPath);
  }, []);
  return path;
}

// Follows an ordinary link without reloading the page (plain left clicks only).
export function followLink(event: MouseEvent, to: string): void {
  if (event.defaultPrevented || event.button !== 0 || event.metaKey || event.ctrlKey || event.shiftKey || event.altKey) {
    return;
  }
  event.preventDefault();
  navigate(to);
}

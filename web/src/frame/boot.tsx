// What every window runs first: it finds the root element, chooses the front from the page's query
// and mounts it. The main frame first asks the engine whether to restore the last page, so its
// router starts on the right address.
import { render } from 'preact';

import type { Bridge } from '../bridge';
import { bridge, insideHost } from '../bridge';
import { installAutoFocus } from '../ui/autofocus';
import { mountMiniTimer } from '../fronts/mini';
import { mountQuickWindow } from '../fronts/quick';
import { followAppearance, loadAppearance } from '../look/appearance';
import { connectApp } from './app';
import { isLocale } from './i18n';
import { notesAppMode, windowMode } from './mode';
import { RootFrame } from './RootFrame';
import { painted } from './painted';
import { onNavigate } from './router';
import { readSession, writeSession } from './storage';
import '../ui/ui.css';

export async function boot(): Promise<void> {
  const root = document.getElementById('root');
  if (!root) throw new Error('Missing #root element');
  installAutoFocus();
  const query = location.search;
  const b = bridge();
  // A handle for the developer console and the end-to-end tests; pages use the import.
  (window as unknown as { vorselBridge: Bridge }).vorselBridge = b;
  // Every window paints in the user's appearance; the quick, mini and text windows read it once.
  const look = loadAppearance(b);
  switch (windowMode(query)) {
    case 'quick-add':
      return mountQuickWindow(root, b);
    case 'mini-timer':
      return mountMiniTimer(root, b);
    case 'text-file': {
      const { mountTextWindow } = await import('../fronts/text');
      return mountTextWindow(root, b);
    }
    case 'main':
      await look;
      return mountMainFrame(root, b, notesAppMode(query));
  }
}

// Query parameters kept for features that read them later.
export const keptParameters: Record<string, string> = {};

async function mountMainFrame(root: HTMLElement, b: Bridge, notesApp: boolean): Promise<void> {
  const firstLoad = readSession('vorsel-opened') === null;
  writeSession('vorsel-opened', '1');
  const app = connectApp(b, { insideHost: insideHost(), notesApp, locale: navigator.language.startsWith('ru') ? 'ru' : 'en' });
  const start = await app.engine.frameStart({ path: location.pathname, search: location.search, hash: location.hash, firstLoad });
  performance.mark('vorsel-frame-started');
  if (start.restore) history.replaceState(null, '', start.restore);
  takeKeptParameters();

  app.serviceOrigin = start.serviceOrigin;
  app.session.set(start.session);
  app.today.set(start.today);
  if (isLocale(start.locale.resolved)) app.locale.set(start.locale.resolved);
  followAppearance(b);

  document.addEventListener('visibilitychange', () => {
    app.engine.visibility(document.visibilityState === 'visible').catch(() => {});
  });
  addEventListener('online', () => app.engine.online(true).catch(() => {}));
  addEventListener('offline', () => app.engine.online(false).catch(() => {}));
  if (!notesApp) {
    onNavigate((path) => app.engine.pageShown(path).catch(() => {}));
    app.engine.pageShown(location.pathname).catch(() => {});
  }

  render(<RootFrame app={app} start={start} />, root);
  painted(b);
}

function takeKeptParameters(): void {
  const url = new URL(location.href);
  let changed = false;
  for (const name of ['ref', 'share']) {
    const value = url.searchParams.get(name);
    if (value === null) continue;
    keptParameters[name] = value;
    url.searchParams.delete(name);
    changed = true;
  }
  if (changed) history.replaceState(null, '', url.pathname + url.search + url.hash);
}

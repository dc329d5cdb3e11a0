// The main window's side of the quick-add window: it answers the window's requests for the
// entities its parser needs, and creates each task the window sends through the quick-add action
// (dated today unless the text says otherwise), answering whether a task was made.
import { useEffect } from 'preact/hooks';

import type { Bridge } from '../bridge';
import { useApp } from '../frame/app';
import { QUICK_CONTEXT, QUICK_CONTEXT_REQUEST, QUICK_CREATE, QUICK_DONE } from './protocol';

const QUICK_WINDOW = 'quick';

export async function answerQuickCreate(bridge: Bridge, payload: unknown): Promise<void> {
  const p = (payload ?? {}) as { text?: unknown; overrides?: unknown };
  let ok = false;
  if (typeof p.text === 'string') {
    const overrides = p.overrides && typeof p.overrides === 'object' && !Array.isArray(p.overrides) ? p.overrides : {};
    try {
      const answer = await bridge.call<{ id?: string } | null>('quickAdd.create', { text: p.text, place: {}, overrides });
      ok = typeof answer?.id === 'string';
    } catch {
      ok = false;
    }
  }
  await bridge.emitTo(QUICK_WINDOW, QUICK_DONE, { ok }).catch(() => {});
}

export async function answerQuickContext(bridge: Bridge): Promise<void> {
  try {
    const { entities } = await bridge.call<{ entities: unknown[] }>('quickAdd.windowContext');
    await bridge.emitTo(QUICK_WINDOW, QUICK_CONTEXT, { entities });
  } catch {
    // The window asks again the next time it is summoned.
  }
}

// Listens while the signed-in shell is mounted. Requests kept by the bridge from before (sent while
// nobody was signed in) are dropped: the quick window has stopped waiting for them.
export function useQuickWindowLink(): void {
  const app = useApp();
  useEffect(() => {
    let catchingUp = true;
    const offCreate = app.bridge.on(QUICK_CREATE, (payload) => {
      if (!catchingUp) void answerQuickCreate(app.bridge, payload);
    });
    const offContext = app.bridge.on(QUICK_CONTEXT_REQUEST, () => {
      if (!catchingUp) void answerQuickContext(app.bridge);
    });
    catchingUp = false;
    // The quick window may have asked before this window was signed in.
    void answerQuickContext(app.bridge);
    return () => {
      offCreate();
      offContext();
    };
  }, [app.bridge]);
}

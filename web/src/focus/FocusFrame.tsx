// The focus timer's place in the signed-in frame: mounted for as long as the shell is, so a running
// timer keeps ticking, recording and sounding while other pages are shown. It shows the timer page
// only on "/timer", follows the attach counter there, plays the cues and shows the notifications the
// engine asks for, plays the ambient loop while the work timer runs, keeps the window's title and the
// screen awake while the timer runs, and feeds the mini timer.
import { useEffect, useLayoutEffect, useRef, useState } from 'preact/hooks';

import { commands } from '../bridge';
import { useApp } from '../frame/app';
import { useI18n } from '../frame/i18n';
import { currentPath, navigate, onNavigate } from '../frame/router';
import { createStore, useStore } from '../frame/store';
import { showNotification } from '../notify/notify';
import { sound, soundPreferencesOf } from '../sound/sound';
import { focusCalls } from './api';
import type { FocusAlert, FocusView } from './api';
import { TimerPage } from './TimerPage';
import './focus.css';

// The window event the task lists send to put a task on the timer (the key F, the row menu).
export const FOCUS_START_EVENT = 'vorsel:focus-start';

// The latest view the engine pushed; null until the first one arrives.
export const focusView = createStore<FocusView | null>(null);

export function FocusFrame({ visible }: { visible: boolean }) {
  const app = useApp();
  const { t } = useI18n();
  const view = useSteadyView();
  const calls = focusCalls(app.bridge);

  // The engine's pushes, the first view, and what the task lists ask for.
  useEffect(() => {
    let current = true;
    const offView = app.bridge.on('focus.view', (p) => focusView.set(p as FocusView));
    const offAlert = app.bridge.on('focus.alert', (p) => {
      const alert = p as FocusAlert;
      void sound.playTimerEnd().catch(() => {});
      void showNotification(alert.title, alert.body);
    });
    calls.view().then(
      (v) => current && focusView.set(v),
      () => {},
    );
    const onStart = (e: Event) => {
      const taskId = (e as CustomEvent<{ taskId?: string }>).detail?.taskId;
      if (!taskId) return;
      calls.attach(taskId).then(
        (v) => {
          focusView.set(v);
          navigate('/timer');
        },
        () => {},
      );
    };
    addEventListener(FOCUS_START_EVENT, onStart);
    // A page out of sight has no clock to show: the engine then sends no ticks.
    const onVisibility = () => void calls.pageVisible(document.visibilityState === 'visible').catch(() => {});
    document.addEventListener('visibilitychange', onVisibility);
    onVisibility();
    // Sounds: what this device keeps (volume, ambient choice, own sounds) and the sound switches.
    const storage = {
      get: (key: string) => app.bridge.call<string | null>('storage.get', { key }),
      set: (key: string, value: string) => app.bridge.call('storage.set', { key, value }).then(() => true, () => false),
    };
    app.bridge
      .call<Record<string, unknown>>('preferences.get')
      .catch(() => null)
      .then((prefs) => sound.connect(storage, soundPreferencesOf(prefs)))
      .catch(() => {});
    return () => {
      current = false;
      offView();
      offAlert();
      removeEventListener(FOCUS_START_EVENT, onStart);
      document.removeEventListener('visibilitychange', onVisibility);
      sound.stopAmbient();
      // The next account starts from its own timer.
      focusView.set(null);
    };
  }, [app.bridge]);

  // The texts of the view follow the language.
  const firstLocale = useRef(true);
  const { locale } = useI18n();
  useEffect(() => {
    if (firstLocale.current) {
      firstLocale.current = false;
      return;
    }
    calls.view().then((v) => focusView.set(v), () => {});
  }, [locale]);

  // Every attach (a rising counter) brings the timer page forward; the first value seen does not.
  const seenCount = useRef<number | null>(null);
  useEffect(() => {
    if (!view) return;
    if (seenCount.current !== null && view.attachCount > 0 && view.attachCount !== seenCount.current) navigate('/timer');
    seenCount.current = view.attachCount;
  }, [view?.attachCount]);

  // The ambient loop plays exactly while the work timer runs outside a break.
  useEffect(() => {
    if (!view) return;
    const choice = sound.readAmbientChoice();
    if (view.ambient && choice !== 'none') sound.startAmbient(choice);
    else sound.stopAmbient();
  }, [view?.ambient]);

  useWakeLock(Boolean(view?.running) && visible);
  useMiniTimer(view);

  // Esc leaves the timer for the page the user came from.
  const lastPage = useRef('/today');
  useEffect(
    () =>
      onNavigate((path) => {
        if (path !== '/timer') lastPage.current = path;
      }),
    [],
  );
  useEffect(() => {
    if (currentPath() !== '/timer') lastPage.current = currentPath();
  }, []);

  if (!view) return null;
  return (
    <>
      <WindowTitle visible={visible} fallback={t('nav.timer')} />
      <TimerPage view={view} visible={visible} onLeave={() => navigate(lastPage.current)} />
    </>
  );
}

// The view without what every tick changes (the clock and its line).
function steadyKey(view: FocusView | null): string {
  if (!view) return '';
  const { clock: _clock, line: _line, ...rest } = view;
  return JSON.stringify(rest);
}

// The latest view, rendered again only when more than the clock moved: a tick redraws the clock
// (and the window's title) alone.
function useSteadyView(): FocusView | null {
  const [, setKey] = useState(() => steadyKey(focusView.get()));
  useEffect(() => {
    setKey(steadyKey(focusView.get()));
    return focusView.subscribe((v) => setKey(steadyKey(v)));
  }, []);
  return focusView.get();
}

function WindowTitle({ visible, fallback }: { visible: boolean; fallback: string }) {
  useWindowTitle(useStore(focusView), visible, fallback);
  return null;
}

// While the timer page is shown or the timer runs, the window's title is the clock and the timer's
// title; the title before is put back when that stops.
function useWindowTitle(view: FocusView | null, visible: boolean, fallback: string) {
  const before = useRef<string | null>(null);
  const active = Boolean(view) && (visible || Boolean(view?.running));
  // Set with the render itself: a tick then costs no scheduled effect.
  useLayoutEffect(() => {
    if (!active || !view) {
      if (before.current !== null) {
        document.title = before.current;
        before.current = null;
      }
      return;
    }
    if (before.current === null) before.current = document.title;
    document.title = `${view.clock} · ${view.title || fallback}`;
  }, [active, view?.clock, view?.title]);
  useEffect(
    () => () => {
      if (before.current !== null) document.title = before.current;
    },
    [],
  );
}

// A screen wake lock while the timer runs and its page is in sight, where the platform offers one.
function useWakeLock(wanted: boolean) {
  const [pageVisible, setPageVisible] = useState(document.visibilityState === 'visible');
  useEffect(() => {
    const onChange = () => setPageVisible(document.visibilityState === 'visible');
    document.addEventListener('visibilitychange', onChange);
    return () => document.removeEventListener('visibilitychange', onChange);
  }, []);
  const hold = wanted && pageVisible;
  useEffect(() => {
    const wakeLock = (navigator as Navigator & { wakeLock?: { request(type: 'screen'): Promise<{ release(): Promise<void> }> } }).wakeLock;
    if (!hold || !wakeLock) return;
    let released = false;
    let lock: { release(): Promise<void> } | null = null;
    wakeLock.request('screen').then(
      (l) => {
        if (released) void l.release().catch(() => {});
        else lock = l;
      },
      () => {},
    );
    return () => {
      released = true;
      void lock?.release().catch(() => {});
    };
  }, [hold]);
}

// The main window's side of the mini timer: every new state goes to it, it may ask for the current
// one and toggle the timer, and it is shown while the main window is in the background (when the
// preference allows and the timer has a state).
function useMiniTimer(view: FocusView | null) {
  const app = useApp();
  const mini = view?.mini ?? null;
  const latest = useRef(mini);
  latest.current = mini;
  // A new state is a new `at`: the views of the ticks in between carry the same one.
  const key = mini ? JSON.stringify(mini) : null;

  useEffect(() => {
    if (mini) app.bridge.call('emit_to', { label: 'mini', event: 'vorsel://mini-state', payload: mini }).catch(() => {});
  }, [key]);

  useEffect(() => {
    const offRequest = app.bridge.on('vorsel://mini-request', () => {
      if (latest.current) app.bridge.call('emit_to', { label: 'mini', event: 'vorsel://mini-state', payload: latest.current }).catch(() => {});
    });
    const offCommand = app.bridge.on('vorsel://mini-command', (p) => {
      if ((p as { action?: unknown } | null)?.action !== 'toggle') return;
      const v = focusView.get();
      const choice = sound.readAmbientChoice();
      if (v && !v.onBreak && !v.workRunning && choice !== 'none') sound.startAmbient(choice);
      focusCalls(app.bridge).toggle().then((next) => focusView.set(next), () => {});
    });
    return () => {
      offRequest();
      offCommand();
    };
  }, [app.bridge]);

  const active = mini !== null;
  useEffect(() => {
    if (!active) return;
    const native = commands(app.bridge);
    let current = true;
    // The preference is read at every blur: it may have been turned off since.
    const show = () =>
      app.bridge
        .call<Record<string, unknown>>('preferences.get')
        .then((prefs) => {
          if (current && prefs?.miniTimer !== false && !document.hasFocus()) return native.showMiniTimer();
        })
        .catch(() => {});
    const hide = () => native.hideMiniTimer().catch(() => {});
    if (!document.hasFocus()) void show();
    addEventListener('blur', show);
    addEventListener('focus', hide);
    return () => {
      current = false;
      removeEventListener('blur', show);
      removeEventListener('focus', hide);
      void hide();
    };
  }, [active]);
}

// What every part of the main frame shares: the bridge with its engine calls, whether the page runs
// inside the desktop program, and the values the engine pushes (who is signed in, today, the sync
// status, the profile, the language).
import { createContext } from 'preact';
import { useContext } from 'preact/hooks';

import type { Bridge } from '../bridge';
import { engine } from '../bridge';
import type { Engine, Profile, SessionState, SyncStatus, Today } from '../bridge';
import type { Locale } from './i18n';
import { showToast } from '../ui/toasts';
import { createStore } from './store';
import type { Store } from './store';

export interface App {
  bridge: Bridge;
  engine: Engine;
  insideHost: boolean;
  notesApp: boolean;
  // The service's address, for its pages (the privacy policy) and the avatars it serves.
  serviceOrigin: string;
  session: Store<SessionState>;
  today: Store<Today>;
  sync: Store<SyncStatus | null>;
  profile: Store<Profile | null>;
  locale: Store<Locale>;
}

// Subscribes to the engine's events at once, before any call goes out, so that whatever arrives
// last (an event or a call's answer) is the newest value.
export function connectApp(bridge: Bridge, options: { insideHost: boolean; notesApp: boolean; locale: Locale }): App {
  const app: App = {
    bridge,
    engine: engine(bridge),
    insideHost: options.insideHost,
    notesApp: options.notesApp,
    serviceOrigin: '',
    session: createStore<SessionState>({ state: 'loading', offline: false, home: '/signup' }),
    today: createStore<Today>({ today: '', label: '', timeZone: 'UTC' }),
    sync: createStore<SyncStatus | null>(null),
    profile: createStore<Profile | null>(null),
    locale: createStore<Locale>(options.locale),
  };
  bridge.on('session.state', (p) => app.session.set(p as SessionState));
  bridge.on('clock.today', (p) => app.today.set(p as Today));
  bridge.on('sync.status', (p) => app.sync.set(p as SyncStatus | null));
  bridge.on('account.profile', (p) => app.profile.set((p as { profile: Profile }).profile));
  // Notices of the account session become toasts wherever the user is.
  bridge.on('session.rejected', (p) => showToast((p as { message: string }).message, 'danger'));
  bridge.on('session.expired', (p) => showToast((p as { message: string }).message, 'danger'));
  bridge.on('locale.changed', (p) => {
    const locale = (p as { locale: Locale }).locale;
    if (locale === 'ru' || locale === 'en') app.locale.set(locale);
  });
  return app;
}

export const AppContext = createContext<App>(null as unknown as App);

export function useApp(): App {
  return useContext(AppContext);
}

// The window fronts the boot page mounts. Each one says which window it is and what the host
// answered; the full fronts grow here.
import { useEffect, useState } from 'preact/hooks';

import en from '../../assets/i18n/en.json';
import ru from '../../assets/i18n/ru.json';
import type { Bridge } from '../bridge';
import { commands } from '../bridge';
import type { AppInfo } from '../bridge/commands';
import type { WindowMode } from './mode';

interface Props {
  bridge: Bridge;
  mode: WindowMode;
  notesApp: boolean;
}

interface LocaleAnswer {
  resolved: 'ru' | 'en';
}

export function WindowFront({ bridge, mode, notesApp }: Props) {
  const [info, setInfo] = useState<AppInfo | null>(null);
  const [locale, setLocale] = useState<'ru' | 'en'>(navigator.language.startsWith('ru') ? 'ru' : 'en');
  const [error, setError] = useState<string | null>(null);
  const [events, setEvents] = useState<string[]>([]);

  useEffect(() => {
    const host = commands(bridge);
    host.appInfo().then(setInfo, (e: Error) => setError(e.message));
    bridge.call<LocaleAnswer>('locale.get').then((l) => setLocale(l.resolved), () => {});
    const seen = (name: string) => () => setEvents((list) => [...list, name]);
    const offs = ['vorsel://quick-open', 'vorsel://quick-focus', 'vorsel://text-close', 'vorsel://ping'].map((name) =>
      bridge.on(name, seen(name)),
    );
    return () => offs.forEach((off) => off());
  }, [bridge]);

  const front = notesApp && mode === 'main' ? 'notes' : mode;
  const texts = locale === 'ru' ? ru : en;
  return (
    <main class={`vo-window vo-window--${front}`} data-mode={mode} data-window={info?.window ?? ''}>
      <h1 class="vo-window__title">Vorsel</h1>
      {front === 'main' && <p class="vo-window__status">{texts.app.loading}</p>}
      <p class="vo-window__facts">
        <span data-testid="window">{info?.window ?? '…'}</span>
        <span data-testid="front">{front}</span>
        <span data-testid="version">{info?.version ?? '…'}</span>
        <span data-testid="bridge">{bridge.kind}</span>
        <span data-testid="service">{info ? info.serviceOrigin || '—' : '…'}</span>
      </p>
      {error && <p data-testid="error">{error}</p>}
      <ul class="vo-window__events" data-testid="events">
        {events.map((e, i) => (
          <li key={i}>{e}</li>
        ))}
      </ul>
    </main>
  );
}

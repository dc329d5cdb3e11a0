// The window fronts the boot page mounts. Each one says which window it is and what the host
// answered; the full fronts grow here.
import { useEffect, useState } from 'preact/hooks';

import type { Bridge } from '../bridge';
import { commands } from '../bridge';
import type { AppInfo } from '../bridge/commands';
import type { WindowMode } from './mode';

interface Props {
  bridge: Bridge;
  mode: WindowMode;
  notesApp: boolean;
}

export function WindowFront({ bridge, mode, notesApp }: Props) {
  const [info, setInfo] = useState<AppInfo | null>(null);
  const [error, setError] = useState<string | null>(null);
  const [events, setEvents] = useState<string[]>([]);

  useEffect(() => {
    const host = commands(bridge);
    host.appInfo().then(setInfo, (e: Error) => setError(e.message));
    const seen = (name: string) => () => setEvents((list) => [...list, name]);
    const offs = ['vorsel://quick-open', 'vorsel://quick-focus', 'vorsel://text-close', 'vorsel://ping'].map((name) =>
      bridge.on(name, seen(name)),
    );
    return () => offs.forEach((off) => off());
  }, [bridge]);

  const front = notesApp && mode === 'main' ? 'notes' : mode;
  return (
    <main class={`vo-window vo-window--${front}`} data-mode={mode} data-window={info?.window ?? ''}>
      <h1 class="vo-window__title">Vorsel</h1>
      <dl class="vo-window__facts">
        <dt>window</dt>
        <dd data-testid="window">{info?.window ?? '…'}</dd>
        <dt>front</dt>
        <dd data-testid="front">{front}</dd>
        <dt>version</dt>
        <dd data-testid="version">{info?.version ?? '…'}</dd>
        <dt>bridge</dt>
        <dd data-testid="bridge">{bridge.kind}</dd>
        <dt>service</dt>
        <dd data-testid="service">{info ? info.serviceOrigin || '—' : '…'}</dd>
      </dl>
      {error && <p data-testid="error">{error}</p>}
      <ul data-testid="events">
        {events.map((e, i) => (
          <li key={i}>{e}</li>
        ))}
      </ul>
    </main>
  );
}

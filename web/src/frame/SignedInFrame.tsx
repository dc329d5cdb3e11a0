// The frame of a signed-in user: opens the account session, shows the loading screen meanwhile and
// an error panel with retry when it fails, then the shell.
import { useEffect, useState } from 'preact/hooks';

import type { OpenedSession, SessionUser } from '../bridge';
import { VorselError } from '../bridge';
import { PasscodeLock, usePasscodeLock } from '../passcode/PasscodeLock';
import { NotesAppShell } from '../shell/NotesAppShell';
import { Shell } from '../shell/Shell';
import { Button } from '../ui/Button';
import { AppMark } from '../ui/Icon';
import { useApp } from './app';
import { useI18n } from './i18n';
import { LoadingScreen } from './LoadingScreen';
import type { AccountPage } from './routes';

type Opening = { kind: 'opening' } | { kind: 'ready'; session: OpenedSession } | { kind: 'failed' };

export function SignedInFrame({ user, offline, page, params }: { user: SessionUser; offline: boolean; page: AccountPage; params: Record<string, string> }) {
  const app = useApp();
  const { t } = useI18n();
  const [opening, setOpening] = useState<Opening>({ kind: 'opening' });
  const [attempt, setAttempt] = useState(0);

  useEffect(() => {
    let current = true;
    setOpening({ kind: 'opening' });
    performance.mark('vorsel-session-opening');
    app.engine.openSession(user.id).then(
      (session) => {
        performance.mark('vorsel-session-opened');
        if (!current) return;
        app.profile.set(session.profile);
        app.sync.set(session.sync);
        setOpening({ kind: 'ready', session });
      },
      (error: unknown) => {
        if (!current) return;
        // Credentials no longer valid: the engine has signed out and the gate follows.
        if (error instanceof VorselError && error.code === 'UNAUTHENTICATED') return;
        console.error('[frame] opening the account failed', error);
        setOpening({ kind: 'failed' });
      },
    );
    return () => {
      current = false;
    };
  }, [user.id, attempt]);

  // The passcode's lock covers the account in both the main and the notes window.
  const lock = usePasscodeLock();
  if (lock !== 'open') return lock === 'locked' ? <PasscodeLock /> : <LoadingScreen />;
  if (opening.kind === 'opening') return <LoadingScreen />;
  if (opening.kind === 'failed') {
    return (
      <main class="vo-center" data-screen="open-failed">
        <div class="vo-card vo-error-panel" role="alert">
          <AppMark size={44} />
          <p class="vo-error-panel__text">{t('auth.genericError')}</p>
          <Button variant="primary" onClick={() => setAttempt(attempt + 1)} autoFocus>
            {t('errors.retry')}
          </Button>
        </div>
      </main>
    );
  }
  if (app.notesApp) return <NotesAppShell session={opening.session} />;
  return <Shell session={opening.session} user={user} offline={offline} page={page} params={params} />;
}

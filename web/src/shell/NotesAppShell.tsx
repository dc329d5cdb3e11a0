// The notes window's shell (the notes-app mode of the main frame). The notes themselves come with
// their own part of the app; until then it says which window it is.
import type { OpenedSession } from '../bridge';
import { useI18n } from '../frame/i18n';
import { AppMark } from '../ui/Icon';
import { SyncIndicator } from './SyncIndicator';

export function NotesAppShell({ session }: { session: OpenedSession }) {
  const { t } = useI18n();
  return (
    <div class="vo-notes-shell" data-screen="notes-app" data-user={session.userId}>
      <header class="vo-notes-shell__head">
        <AppMark size={24} />
        <h1 class="vo-page__title">{t('nav.notes')}</h1>
      </header>
      <footer class="vo-notes-shell__foot">
        <SyncIndicator />
      </footer>
    </div>
  );
}

// The notes window's shell (the notes-app mode of the main frame): the notes page alone, with the
// sync status at the foot.
import type { OpenedSession } from '../bridge';
import { useI18n } from '../frame/i18n';
import { NotesPage, useNotesWindowFeedback } from '../notes';
import { AppMark } from '../ui/Icon';
import { SyncIndicator } from './SyncIndicator';

export function NotesAppShell({ session }: { session: OpenedSession }) {
  const { t } = useI18n();
  useNotesWindowFeedback();
  return (
    <div class="vo-notes-shell" data-screen="notes-app" data-user={session.userId}>
      <header class="vo-notes-shell__head">
        <AppMark size={24} />
        <h1 class="vo-page__title">{t('nav.notes')}</h1>
      </header>
      <NotesPage standalone />
      <footer class="vo-notes-shell__foot">
        <SyncIndicator />
      </footer>
    </div>
  );
}

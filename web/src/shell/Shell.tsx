// The main shell: the sidebar and the page of the current route.
import { useEffect } from 'preact/hooks';

import type { OpenedSession, SessionUser } from '../bridge';
import { commands } from '../bridge';
import { useApp } from '../frame/app';
import { useI18n } from '../frame/i18n';
import type { AccountPage } from '../frame/routes';
import { useStore } from '../frame/store';
import { Page } from './Page';
import { SettingsPage } from './SettingsPage';
import { Sidebar } from './Sidebar';
import { TaskKeys } from '../tasks/TaskPages';
import { useAppIconAtStart } from '../settings/AppIconAtStart';
import { FocusFrame } from '../focus/FocusFrame';
import { useReminderSounds } from '../reminders/reminders';
import { SearchPalette, useNoteHandOver } from '../notes';
import { UpdatePrompt } from '../update/UpdatePrompt';
import { useQuickWindowLink } from '../quick-window/link';

export function Shell({ session, user, offline, page, params }: { session: OpenedSession; user: SessionUser; offline: boolean; page: AccountPage; params: Record<string, string> }) {
  const app = useApp();
  const i18n = useI18n();
  const profile = useStore(app.profile);
  const sync = useStore(app.sync);
  useNoteHandOver();
  useQuickWindowLink();
  useAppIconAtStart();
  useReminderSounds();

  // Start-up measurements read this mark: the shell is on screen and takes input.
  useEffect(() => {
    performance.mark('vorsel-shell-interactive');
  }, []);

  // The tray's items speak the interface language.
  useEffect(() => {
    commands(app.bridge)
      .setTrayLabels(i18n.t('settings.trayOpen'), i18n.t('settings.trayQuit'))
      .catch(() => {});
  }, [i18n.locale]);

  const shown = profile ?? { id: user.id, name: user.name, email: user.email, username: null, avatarUrl: null, locale: i18n.locale, timezone: '' };
  return (
    <div class="vo-shell" data-screen="shell" data-page={page}>
      <Sidebar page={page} params={params} notice={sync?.notice ?? session.storageNotice} profile={shown} offline={offline} />
      <div class="vo-shell__main">
        {page === 'settings' ? <SettingsPage profile={shown} /> : page === 'timer' ? null : <Page page={page} params={params} />}
        <FocusFrame visible={page === 'timer'} />
      </div>
      <TaskKeys />
      <SearchPalette />
      <UpdatePrompt />
    </div>
  );
}

// The main shell's sidebar: the pages there are, the storage notice, the sync status and the account.
import type { Profile } from '../bridge';
import { Avatar } from '../account/AvatarDialog';
import { useI18n } from '../frame/i18n';
import { followLink } from '../frame/router';
import type { AccountPage } from '../frame/routes';
import { AppMark, Icon } from '../ui/Icon';
import { useSidebarCollapsed } from './sidebarCollapse';
import { SyncIndicator } from './SyncIndicator';
import './sidebar.css';
import { NavCount, useNavCounts } from '../tasks/NavCount';
import { ProjectNav } from '../tasks/projects/ProjectNav';
import { useHabitsShown } from '../habits/nav';

export interface NavEntry {
  page: AccountPage;
  path: string;
  label: string;
  icon: string;
}

// The pages of the sidebar, in order. Pages join the list as they arrive.
export const navEntries: NavEntry[] = [
  { page: 'today', path: '/today', label: 'nav.today', icon: 'today' },
  { page: 'inbox', path: '/inbox', label: 'nav.inbox', icon: 'inbox' },
  { page: 'upcoming', path: '/upcoming', label: 'nav.upcoming', icon: 'upcoming' },
  { page: 'calendar', path: '/calendar', label: 'nav.calendar', icon: 'calendar' },
  { page: 'notes', path: '/notes', label: 'nav.notes', icon: 'notes' },
  { page: 'habits', path: '/habits', label: 'nav.habits', icon: 'habits' },
  { page: 'logbook', path: '/logbook', label: 'nav.logbook', icon: 'logbook' },
  { page: 'stats', path: '/stats', label: 'nav.stats', icon: 'stats' },
  { page: 'trash', path: '/trash', label: 'nav.trash', icon: 'trash' },
];

export function Sidebar({ page, params = {}, notice, profile, offline }: { page: AccountPage; params?: Record<string, string>; notice: string; profile: Profile | null; offline: boolean }) {
  const { t } = useI18n();
  const counts = useNavCounts();
  const habitsShown = useHabitsShown();
  const [collapsed, setCollapsed] = useSidebarCollapsed();
  const link = (entry: { page: AccountPage; path: string; label: string; icon: string }) => (
    <li key={entry.path}>
      <a
        class={`vo-nav__item${entry.page === page ? ' is-current' : ''}`}
        href={entry.path}
        title={t(entry.label)}
        aria-current={entry.page === page ? 'page' : undefined}
        onClick={(e) => followLink(e, entry.path)}
      >
        <Icon name={entry.icon} size={18} />
        <span class="vo-nav__label">{t(entry.label)}</span>
        {entry.page === 'today' && <NavCount value={counts?.today} />}
        {entry.page === 'inbox' && <NavCount value={counts?.inbox} />}
      </a>
    </li>
  );
  return (
    <aside class={`vo-sidebar${collapsed ? ' is-collapsed' : ''}`} data-sidebar={collapsed ? 'collapsed' : 'open'}>
      <div class="vo-sidebar__brand">
        <AppMark size={28} />
        <span class="vo-sidebar__product">Vorsel</span>
        <button
          type="button"
          class="vo-icon-button is-small vo-sidebar__toggle"
          aria-label={t(collapsed ? 'shellLayout.expandSidebar' : 'shellLayout.collapseSidebar')}
          title={t(collapsed ? 'shellLayout.expandSidebar' : 'shellLayout.collapseSidebar')}
          aria-expanded={!collapsed}
          data-sidebar-toggle
          onClick={() => setCollapsed(!collapsed)}
        >
          <Icon name="chevron" size={16} />
        </button>
        {offline && (
          <span class="vo-badge" title={t('sync.offline')}>
            {t('nav.offline')}
          </span>
        )}
      </div>
      <nav class="vo-nav" aria-label={t('nav.label')}>
        <ul>{navEntries.filter((e) => e.page !== 'habits' || habitsShown).map(link)}</ul>
      </nav>
      <ProjectNav currentProject={page === 'project' ? params.projectId : undefined} overview={page === 'projects'} />
      <div class="vo-sidebar__foot">
        {notice && (
          <p class="vo-notice" role="note" data-storage-notice>
            {notice}
          </p>
        )}
        <SyncIndicator />
        <ul class="vo-nav">{link({ page: 'settings', path: '/settings', label: 'nav.settings', icon: 'settings' })}</ul>
        {profile && (
          <a class="vo-account-chip" href="/settings" title={`${profile.name} · ${profile.email}`} onClick={(e) => followLink(e, '/settings')}>
            <Avatar profile={profile} size={30} />
            <span class="vo-account-chip__text">
              <span class="vo-account-chip__name">{profile.name}</span>
              <span class="vo-account-chip__mail">{profile.email}</span>
            </span>
          </a>
        )}
      </div>
    </aside>
  );
}

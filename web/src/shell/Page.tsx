// An account page whose content arrives with its own part of the app: its title, and today's date
// on the Today page.
import { useApp } from '../frame/app';
import { useI18n } from '../frame/i18n';
import type { AccountPage } from '../frame/routes';
import { useStore } from '../frame/store';
import { taskPage } from '../tasks/TaskPages';
import { HabitsPage } from '../habits/HabitsPage';
import { StatsPage } from '../stats/StatsPage';

const titles: Partial<Record<AccountPage, string>> = {
  today: 'nav.today',
  inbox: 'nav.inbox',
  upcoming: 'nav.upcoming',
  calendar: 'nav.calendar',
  notes: 'nav.notes',
  logbook: 'nav.logbook',
  trash: 'nav.trash',
};

export function Page({ page, params }: { page: AccountPage; params: Record<string, string> }) {
  const { t } = useI18n();
  const app = useApp();
  const today = useStore(app.today);
  const title = titles[page];
  if (page === 'habits') return <HabitsPage />;
  if (page === 'stats') return <StatsPage />;
  const tasks = taskPage(page, params);
  if (tasks) return tasks;
  return (
    <main class="vo-page" data-page={page} data-project={params.projectId}>
      <header class="vo-page__head">
        {title && <h1 class="vo-page__title">{t(title)}</h1>}
        {page === 'today' && today.label && (
          <p class="vo-page__subtitle" data-today={today.today}>
            {today.label}
          </p>
        )}
      </header>
    </main>
  );
}

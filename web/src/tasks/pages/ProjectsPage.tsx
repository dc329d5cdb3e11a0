// Projects: one card per project with how many of its tasks are left and a bar of the done ones.
import { useState } from 'preact/hooks';

import { useI18n } from '../../frame/i18n';
import { followLink } from '../../frame/router';
import { Button } from '../../ui/Button';
import { Icon } from '../../ui/Icon';
import type { ProjectsView } from '../api';
import { colorVar } from '../api';
import { useLive } from '../live';
import { PageHead } from '../list/parts';
import { ArchivedProjects } from '../projects/ArchivedProjects';
import { NewProjectDialog } from '../projects/NewProjectDialog';

export function ProjectsPage() {
  const view = useLive<ProjectsView>('tasks.projects');
  const { t } = useI18n();
  const [creating, setCreating] = useState(false);
  return (
    <main class="vo-page vo-page--wide vo-list-page" data-page="projects">
      <PageHead title={t('projects.title')}>
        <Button variant="primary" onClick={() => setCreating(true)}>
          <Icon name="plus" size={15} />
          {t('project.new')}
        </Button>
      </PageHead>
      {view && view.projects.length === 0 && (
        <div class="vo-empty" data-empty>
          <span class="vo-empty__icon">
            <Icon name="projects" size={26} />
          </span>
          <h2 class="vo-empty__title">{t('projects.emptyTitle')}</h2>
          <p class="vo-empty__text">{t('projects.emptyHint')}</p>
        </div>
      )}
      <div class="vo-cards">
        {(view?.projects ?? []).map((p) => {
          const href = `/projects/${encodeURIComponent(p.id)}`;
          return (
            <a key={p.id} class="vo-card vo-project-card" href={href} onClick={(e) => followLink(e, href)} data-project-card={p.id}>
              <span class="vo-project-card__name">
                <span class="vo-dot vo-dot--large" style={{ background: colorVar(p.color) }} />
                {p.name}
              </span>
              <span class="vo-project-card__text">{p.text}</span>
              <span class="vo-project-card__bar">
                <span style={{ width: `${Math.round(p.ratio * 100)}%`, background: colorVar(p.color) }} />
              </span>
            </a>
          );
        })}
      </div>
      <ArchivedProjects projects={view?.archived ?? []} />
      {creating && <NewProjectDialog onClose={() => setCreating(false)} />}
    </main>
  );
}

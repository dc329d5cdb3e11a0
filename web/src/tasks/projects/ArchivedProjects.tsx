// The archived projects under the overview's cards: folded away by default, each one can be opened
// or brought back into the lists.
import { useState } from 'preact/hooks';

import { useI18n } from '../../frame/i18n';
import { followLink } from '../../frame/router';
import { Icon } from '../../ui/Icon';
import type { ArchivedProject } from '../api';
import { colorVar } from '../api';
import { useTaskCalls } from '../live';
import './archived.css';

export function ArchivedProjects({ projects }: { projects: ArchivedProject[] }) {
  const { t } = useI18n();
  const calls = useTaskCalls();
  const [open, setOpen] = useState(false);
  if (projects.length === 0) return null;
  return (
    <section class="vo-archived" data-archived-projects>
      <button type="button" class="vo-archived__toggle" aria-expanded={open} onClick={() => setOpen(!open)}>
        <Icon name="chevron" size={14} class={`vo-group__chevron${open ? ' is-open' : ''}`} />
        <span>{t('taskPages.archivedGroup')}</span>
        <span class="vo-group__count">{projects.length}</span>
      </button>
      {open && (
        <ul class="vo-archived__list">
          {projects.map((p) => {
            const href = `/projects/${encodeURIComponent(p.id)}`;
            return (
              <li key={p.id} class="vo-archived__item" data-archived-project={p.id}>
                <a class="vo-archived__name" href={href} onClick={(e) => followLink(e, href)}>
                  <span class="vo-dot" style={{ background: colorVar(p.color) }} />
                  <span>{p.name}</span>
                </a>
                <span class="vo-archived__text">{p.text}</span>
                <button type="button" class="vo-button vo-button--ghost vo-button--small" onClick={() => void calls.unarchiveProject(p.id)}>
                  <Icon name="archive" size={14} />
                  {t('taskPages.unarchive')}
                </button>
              </li>
            );
          })}
        </ul>
      )}
    </section>
  );
}

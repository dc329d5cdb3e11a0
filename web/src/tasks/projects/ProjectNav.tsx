// The sidebar's projects: one entry per project in the user's order, reordered by dragging, with
// the way to the overview and to a new project.
import { useEffect, useRef, useState } from 'preact/hooks';

import { useI18n } from '../../frame/i18n';
import { followLink } from '../../frame/router';
import { Icon } from '../../ui/Icon';
import type { ProjectsView } from '../api';
import { colorVar } from '../api';
import { dragJustEnded, pressRow, registerList } from '../list/dragging';
import { useLive, useTaskCalls } from '../live';
import { NewProjectDialog } from './NewProjectDialog';

export function ProjectNav({ currentProject, overview }: { currentProject?: string; overview: boolean }) {
  const { t } = useI18n();
  const calls = useTaskCalls();
  const view = useLive<ProjectsView>('tasks.projects');
  const [creating, setCreating] = useState(false);
  const ids = (view?.projects ?? []).map((p) => p.id);
  const latest = useRef(ids);
  latest.current = ids;

  useEffect(
    () =>
      registerList({
        key: 'sidebar-projects',
        group: null,
        get ids() {
          return latest.current;
        },
        draggable: true,
        dragHint: null,
        reorder: (list, from, to) => void calls.reorderProjects(list, from, to),
      }),
    [calls],
  );

  return (
    <div class="vo-nav vo-project-nav">
      <div class="vo-project-nav__head">
        <a class={`vo-project-nav__title${overview ? ' is-current' : ''}`} href="/projects" onClick={(e) => followLink(e, '/projects')}>
          {t('nav.projects')}
        </a>
        <button type="button" class="vo-icon-button is-small" aria-label={t('project.new')} title={t('project.new')} onClick={() => setCreating(true)} data-action="new-project">
          <Icon name="plus" size={16} />
        </button>
      </div>
      <ul data-drag-list="sidebar-projects">
        {(view?.projects ?? []).map((p, i) => {
          const href = `/projects/${encodeURIComponent(p.id)}`;
          const current = p.id === currentProject;
          return (
            <li key={p.id} data-drag-item data-project-id={p.id}>
              <a
                class={`vo-nav__item${current ? ' is-current' : ''}`}
                href={href}
                title={p.name}
                aria-current={current ? 'page' : undefined}
                draggable={false}
                onPointerDown={(e) => pressRow(e, 'sidebar-projects', i, (e.currentTarget as HTMLElement).parentElement!, () => {})}
                onClick={(e) => {
                  if (dragJustEnded()) {
                    e.preventDefault();
                    return;
                  }
                  followLink(e, href);
                }}
              >
                <span class="vo-dot" style={{ background: colorVar(p.color) }} />
                <span class="vo-nav__label">{p.name}</span>
                {p.active > 0 && <span class="vo-nav__count">{p.active}</span>}
              </a>
            </li>
          );
        })}
      </ul>
      {creating && <NewProjectDialog onClose={() => setCreating(false)} />}
    </div>
  );
}

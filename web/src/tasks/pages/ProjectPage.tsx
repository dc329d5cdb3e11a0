// A project: its name, description and progress, then its tasks in the group without a section
// and one group per section, as a list of collapsible groups or as a board of columns. Rows move
// between groups by dragging.
import { useMemo, useState } from 'preact/hooks';
import '../projects/archived.css';

import { useI18n } from '../../frame/i18n';
import { navigate } from '../../frame/router';
import { Icon } from '../../ui/Icon';
import type { MenuEntry } from '../../ui/Menu';
import { Menu } from '../../ui/Menu';
import type { ProjectGroup, ProjectHead, ProjectView } from '../api';
import { colorVar, projectColors } from '../api';
import { useLive, useTaskCalls } from '../live';
import { InlineEdit } from '../list/InlineEdit';
import { TaskPageFrame } from '../list/page';
import { EmptyState, ProgressBar, SortMenu } from '../list/parts';
import { HabitDialog } from '../../habits/HabitDialog';
import { useHabitsShown } from '../../habits/nav';
import { TaskList } from '../list/TaskList';
import { QuickAddField } from '../quickadd/QuickAddField';

const collapsedPrefix = 'vorsel.collapsed.';

function ProjectMenu({ project, view, at, onClose, onRename, onAddSection, onNewHabit }: { project: ProjectHead; view: ProjectView; at: { x: number; y: number }; onClose(): void; onRename(): void; onAddSection(): void; onNewHabit(): void }) {
  const { t } = useI18n();
  const habits = useHabitsShown();
  const calls = useTaskCalls();
  const entries: MenuEntry[] = [
    { key: 'rename', label: t('project.rename'), icon: 'edit', run: onRename },
    {
      key: 'color',
      label: t('project.color'),
      icon: 'palette',
      items: projectColors.map((c) => ({
        key: c,
        label: t(`colors.${c}`),
        swatch: colorVar(c),
        checked: project.color === c,
        run: () => void calls.setProjectColor(project.id, c),
      })),
    },
    { key: 'add-section', label: t('project.addSection'), icon: 'plus', run: onAddSection },
    ...(habits ? [{ key: 'new-habit', label: t('habits.new'), icon: 'habits', run: onNewHabit }] : []),
    {
      key: 'completed',
      label: view.completedToggle ?? '',
      icon: 'check',
      run: () => void calls.setProjectKeepCompleted(project.id, !view.keepCompleted),
    },
    project.archived
      ? { key: 'unarchive', label: t('taskPages.unarchive'), icon: 'archive', run: () => void calls.unarchiveProject(project.id) }
      : { key: 'archive', label: t('project.archive'), icon: 'archive', run: () => void calls.archiveProject(project.id).then(() => navigate('/projects')) },
    'separator',
    { key: 'delete', label: t('project.delete'), icon: 'trash', danger: true, run: () => void calls.removeProject(project.id).then(() => navigate('/projects')) },
  ];
  return <Menu x={at.x} y={at.y} entries={entries} onClose={onClose} label={project.name} />;
}

function GroupMenu({ group, at, onClose, onRename }: { group: ProjectGroup; at: { x: number; y: number }; onClose(): void; onRename(): void }) {
  const { t } = useI18n();
  const calls = useTaskCalls();
  const entries: MenuEntry[] = [{ key: 'rename', label: t('project.renameSection'), icon: 'edit', run: onRename }];
  if (group.sectionId) {
    const id = group.sectionId;
    entries.push('separator', { key: 'delete', label: t('project.deleteSection'), icon: 'trash', danger: true, run: () => void calls.removeSection(id) });
  }
  return <Menu x={at.x} y={at.y} entries={entries} onClose={onClose} label={group.title} />;
}

function Group({ group, project, offset, board, sectioned }: { group: ProjectGroup; project: ProjectHead; offset: number; board: boolean; sectioned: boolean }) {
  const { t } = useI18n();
  const calls = useTaskCalls();
  const [menuAt, setMenuAt] = useState<{ x: number; y: number } | null>(null);
  const [renaming, setRenaming] = useState(false);
  const collapsed = !board && group.collapsed;
  const list = (
    <TaskList
      listKey={`group:${group.sectionId ?? 'none'}`}
      rows={collapsed ? [] : group.rows}
      offset={offset}
      keyField="sortKey"
      draggable={group.draggable}
      dragHint={group.dragHint}
      group={project.id}
      sectionId={group.sectionId}
      class={board ? 'vo-list--column' : undefined}
    />
  );
  if (!sectioned) {
    return (
      <section class="vo-group" data-group="none">
        {list}
      </section>
    );
  }
  const rename = (name: string) => {
    if (group.sectionId) void calls.renameSection(group.sectionId, name);
    else void calls.setNoSectionName(project.id, name);
  };
  return (
    <section class={`vo-group vo-project-section${board ? ' vo-column' : ''}${collapsed ? ' is-collapsed' : ''}`} data-group={group.sectionId ?? 'none'} data-section-title={group.title}>
      <div class="vo-group__head">
        {renaming ? (
          <InlineEdit
            value={group.sectionId ? group.title : project.noSectionName}
            editing
            placeholder={group.title}
            label={t('project.renameSection')}
            onSave={rename}
            onDone={() => setRenaming(false)}
          />
        ) : (
          <button
            type="button"
            class="vo-group__toggle"
            aria-expanded={!collapsed}
            onClick={() => !board && void calls.setGroupCollapsed(group.collapseKey.slice(collapsedPrefix.length), !group.collapsed)}
            onDblClick={() => setRenaming(true)}
          >
            {!board && <Icon name="chevron" size={14} class={`vo-group__chevron${collapsed ? '' : ' is-open'}`} />}
            <span class="vo-group__title">{group.title}</span>
            <span class="vo-group__count">{group.count}</span>
          </button>
        )}
        <div class="vo-group__actions">
          <SortMenu sortKey={group.key} sort={group.sort} compact />
          <button
            type="button"
            class="vo-icon-button is-small"
            aria-label={t('project.sectionMenu')}
            onClick={(e) => {
              const r = (e.currentTarget as HTMLElement).getBoundingClientRect();
              setMenuAt({ x: r.left, y: r.bottom + 4 });
            }}
          >
            <Icon name="more" size={16} />
          </button>
        </div>
      </div>
      {group.description && !collapsed && <p class="vo-project-section__description">{group.description}</p>}
      {!collapsed && list}
      {!collapsed && (
        <QuickAddField
          placeKey={`section:${group.sectionId ?? `none:${project.id}`}`}
          context={{ undated: true, defaults: { projectId: project.id, sectionId: group.sectionId }, placeholder: t('quickAdd.addTask'), view: `project:${project.id}` }}
        />
      )}
      {menuAt && <GroupMenu group={group} at={menuAt} onClose={() => setMenuAt(null)} onRename={() => setRenaming(true)} />}
    </section>
  );
}

function AddSection({ projectId, open, onOpen, onClose }: { projectId: string; open: boolean; onOpen(): void; onClose(): void }) {
  const { t } = useI18n();
  const calls = useTaskCalls();
  if (!open) {
    return (
      <button type="button" class="vo-add-section" data-action="add-section" onClick={onOpen}>
        <Icon name="plus" size={15} />
        {t('project.addSection')}
      </button>
    );
  }
  return (
    <div class="vo-add-section is-editing">
      <InlineEdit
        value=""
        editing
        placeholder={t('project.sectionName')}
        label={t('project.sectionName')}
        onSave={(name) => {
          if (name.trim()) void calls.createSection(projectId, name.trim());
        }}
        onDone={onClose}
      />
    </div>
  );
}

export function ProjectPage({ projectId }: { projectId: string }) {
  const route = `/projects/${projectId}`;
  const view = useLive<ProjectView>('tasks.project', { projectId, route });
  const calls = useTaskCalls();
  const { t } = useI18n();
  const [menuAt, setMenuAt] = useState<{ x: number; y: number } | null>(null);
  const [renaming, setRenaming] = useState(false);
  const [describing, setDescribing] = useState(false);
  const [addingSection, setAddingSection] = useState(false);
  const [newHabit, setNewHabit] = useState(false);
  const rows = useMemo(() => (view?.groups ?? []).flatMap((g) => (g.collapsed && view?.layout !== 'board' ? [] : g.rows)), [view]);

  if (!view) return <main class="vo-page vo-list-page" data-page="project" data-project={projectId} aria-busy="true" />;
  if (!view.found || !view.project) {
    return (
      <main class="vo-page vo-list-page" data-page="project" data-project={projectId}>
        <EmptyState empty={{ title: t('project.notFound'), text: t('project.notFoundHint') }} icon="warning" />
      </main>
    );
  }
  const project = view.project;
  const board = view.layout === 'board';
  const groups = view.groups ?? [];
  const sectioned = !!view.hasSections;
  const color = colorVar(project.color);
  let offset = 0;
  return (
    <main class={`vo-page vo-list-page${board ? ' vo-page--wide' : ''}`} data-page="project" data-project={projectId} data-layout={view.layout}>
      <TaskPageFrame rows={rows} keepsCompleted={view.keepCompleted}>
        <header class="vo-page__head vo-list-head">
          <div class="vo-list-head__text">
            {renaming ? (
              <InlineEdit value={project.name} editing label={t('project.rename')} class="vo-page__title" onSave={(name) => void calls.renameProject(project.id, name)} onDone={() => setRenaming(false)} />
            ) : (
              <h1 class="vo-page__title vo-project-title" onDblClick={() => setRenaming(true)}>
                <span class="vo-dot vo-dot--large" style={{ background: color }} />
                {project.name}
              </h1>
            )}
            {describing ? (
              <InlineEdit
                value={project.description}
                editing
                multiline
                maxLength={10000}
                label={t('project.description')}
                placeholder={t('project.descriptionPlaceholder')}
                class="vo-project-description"
                onSave={(d) => void calls.setProjectDescription(project.id, d)}
                onDone={() => setDescribing(false)}
              />
            ) : (
              <p class={`vo-page__subtitle vo-project-description${project.description ? '' : ' is-empty'}`} onClick={() => setDescribing(true)} data-description>
                {project.description || t('project.descriptionPlaceholder')}
              </p>
            )}
          </div>
          <div class="vo-list-head__actions">
            <SortMenu sortKey={route} sort={groups[0]?.sort ?? 'manual'} />
            <div class="vo-switch" role="group" aria-label={t('project.layout')}>
              {(['list', 'board'] as const).map((l) => (
                <button
                  key={l}
                  type="button"
                  class={`vo-switch__item${view.layout === l ? ' is-current' : ''}`}
                  aria-pressed={view.layout === l}
                  title={t(`project.${l}`)}
                  aria-label={t(`project.${l}`)}
                  onClick={() => void calls.setProjectLayout(project.id, l)}
                >
                  <Icon name={l} size={16} />
                </button>
              ))}
            </div>
            <button
              type="button"
              class="vo-icon-button"
              aria-label={t('project.menu')}
              data-project-menu
              onClick={(e) => {
                const r = (e.currentTarget as HTMLElement).getBoundingClientRect();
                setMenuAt({ x: r.right - 220, y: r.bottom + 4 });
              }}
            >
              <Icon name="more" size={18} />
            </button>
          </div>
        </header>
        {project.archived && (
          <div class="vo-archived-notice" role="status" data-archived-notice>
            <Icon name="archive" size={16} />
            <span>{t('taskPages.archivedNotice')}</span>
            <button type="button" class="vo-button vo-button--small" onClick={() => void calls.unarchiveProject(project.id)}>
              {t('taskPages.unarchive')}
            </button>
          </div>
        )}
        {view.progress && <ProgressBar progress={view.progress} color={color} />}
        <QuickAddField placeKey={`project:${project.id}`} context={{ global: true, undated: true, defaults: { projectId: project.id }, view: `project:${project.id}` }} />
        <div class={board ? 'vo-board' : 'vo-groups'}>
          {groups.map((g) => {
            const start = offset;
            offset += g.collapsed && !board ? 0 : g.rows.length;
            if (!sectioned && g.sectionId === null && g.rows.length === 0) return null;
            return <Group key={g.sectionId ?? 'none'} group={g} project={project} offset={start} board={board} sectioned={sectioned} />;
          })}
          <AddSection projectId={project.id} open={addingSection} onOpen={() => setAddingSection(true)} onClose={() => setAddingSection(false)} />
        </div>
        {view.empty && <EmptyState empty={view.empty} icon="projects" />}
        {menuAt && (
          <ProjectMenu
            project={project}
            view={view}
            at={menuAt}
            onClose={() => setMenuAt(null)}
            onRename={() => setRenaming(true)}
            onAddSection={() => setAddingSection(true)}
            onNewHabit={() => setNewHabit(true)}
          />
        )}
        {newHabit && <HabitDialog projectId={project.id} onClose={() => setNewHabit(false)} />}
      </TaskPageFrame>
    </main>
  );
}

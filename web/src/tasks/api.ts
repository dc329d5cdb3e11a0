// What the task pages read from the engine's live queries and the calls they make. The engine
// computes every order, group, count and text; these types only name the shapes it answers.
import type { Bridge } from '../bridge';
import { withCompletionCue } from '../sound/completion';

export type Tone = 'normal' | 'accent' | 'danger';
export type SortName = 'manual' | 'time' | 'priority' | 'name';
export type KeyField = 'daySortKey' | 'sortKey';

export interface Row {
  id: string;
  title: string;
  status: 'open' | 'in_progress' | 'done' | 'canceled';
  closed: boolean;
  priority: number;
  preview: boolean;
  // The time of day of a future occurrence (its row is shared by every day it falls on).
  time?: string | null;
  blocker: { id: string; title: string; hint: string } | null;
  // `time` is the due time alone (null without one); `text` the relative date with the time.
  due: { date: string; text: string; tone: Tone; time: string | null } | null;
  repeat: { habit: boolean; label: string | null; hint: string | null } | null;
  duration: string | null;
  subtasks: { done: number; total: number; text: string; tone: 'normal' | 'success' } | null;
  statusLabel: string | null;
  hasDescription: boolean;
  tags: { id: string; name: string; color: string | null }[];
  project: { id: string; name: string; color: string | null } | null;
}

export interface Empty {
  title: string;
  text: string;
}

export interface Progress {
  done: number;
  total: number;
  text: string;
}

// How a list may be reordered.
export interface ListOrder {
  sort: SortName;
  draggable: boolean;
  dragHint: string | null;
}

export interface TodayView extends ListOrder {
  date: string;
  title: string;
  subtitle: string;
  keyField: KeyField;
  progress: Progress | null;
  completedToday: number;
  overdue: { title: string; count: number; moveAll: string; rows: Row[] };
  today: { rows: Row[] };
  autofocus: boolean;
  empty: Empty | null;
}

export interface DayGroup {
  date: string;
  title: string;
  relative: string;
  rows: Row[];
  // Ids of the repeating tasks that fall on this day again (their rows are in `previewRows`).
  previews: string[];
}

export interface UpcomingView extends ListOrder {
  title: string;
  from: string;
  to: string;
  quickAddDate: string;
  keyField: KeyField;
  previewHint: string;
  days: DayGroup[];
  previewRows: Record<string, Row>;
  empty: Empty | null;
}

export interface CalendarDay {
  date: string;
  title: string;
  relative: string;
  timed: Row[];
  untimed: Row[];
}

export interface CalendarView {
  days: CalendarDay[];
}

export interface InboxView extends ListOrder {
  title: string;
  subtitle: string;
  count: number;
  keyField: KeyField;
  rows: Row[];
  empty: Empty | null;
}

export interface ProjectHead {
  id: string;
  name: string;
  description: string;
  color: string | null;
  icon: string | null;
  kind: 'project' | 'area';
  archived: boolean;
  noSectionName: string;
}

export interface ProjectGroup extends ListOrder {
  key: string;
  sectionId: string | null;
  title: string;
  description: string;
  count: number;
  collapsed: boolean;
  collapseKey: string;
  rows: Row[];
}

export interface ProjectView {
  found: boolean;
  project: ProjectHead | null;
  layout?: 'list' | 'board';
  keepCompleted?: boolean;
  completedToggle?: string;
  progress?: Progress | null;
  hasSections?: boolean;
  groups?: ProjectGroup[];
  empty?: Empty | null;
}

export interface ProjectCard {
  id: string;
  name: string;
  color: string | null;
  icon: string | null;
  parentId: string | null;
  active: number;
  done: number;
  text: string;
  ratio: number;
}

export interface ArchivedProject {
  id: string;
  name: string;
  color: string | null;
  text: string;
}

export interface ProjectsView {
  projects: ProjectCard[];
  archived: ArchivedProject[];
  areas: { id: string; name: string; color: string | null }[];
}

export interface SubtasksView {
  parentId: string;
  collapsed: boolean;
  progress: (Progress & { tone: 'normal' | 'success' }) | null;
  rows: Row[];
}

export interface LogbookView {
  title: string;
  groups: { date: string; title: string; relative: string; rows: Row[] }[];
  empty: Empty | null;
}

export interface TrashEntry {
  type: 'task' | 'project' | 'note';
  id: string;
  title: string;
  deletedAt: string;
}

export interface TrashView {
  title: string;
  subtitle: string;
  entries: TrashEntry[];
  empty: Empty | null;
}

export interface Counts {
  today: number;
  inbox: number;
}

// A toast of an action: a confirmation with its undo step, or a danger message.
export interface ActionToast {
  id: number;
  tone: 'default' | 'danger';
  message: string;
  undo: number | null;
  undoLabel: string | null;
}

// The twelve named colours of projects and tags.
export const projectColors = [
  'graphite',
  'berry',
  'coral',
  'ember',
  'amber',
  'volt',
  'moss',
  'teal',
  'ocean',
  'iris',
  'violet',
  'rose',
] as const;

// A colour value as CSS: a hex value as itself, a named colour through its custom property.
export function colorVar(color: string | null | undefined): string {
  if (color && /^#[0-9a-fA-F]{6}$/.test(color)) return color;
  return color && (projectColors as readonly string[]).includes(color) ? `var(--vo-color-${color})` : 'var(--vo-fg-subtle)';
}

type Ok = { ok: boolean } | null;

export function taskCalls(b: Bridge) {
  return {
    complete: (id: string) => withCompletionCue(b.call<{ sound: boolean } | null>('tasks.complete', { id })),
    completeMany: (ids: string[]) => b.call<{ count: number } | null>('tasks.completeMany', { ids }),
    reopen: (id: string) => b.call<Ok>('tasks.reopen', { id }),
    remove: (id: string) => b.call<Ok>('tasks.remove', { id }),
    removeMany: (ids: string[]) => b.call<{ count: number } | null>('tasks.removeMany', { ids }),
    duplicate: (id: string) => b.call<{ id: string } | null>('tasks.duplicate', { id }),
    reschedule: (ids: string[], date: string | null) => b.call<Ok>('tasks.reschedule', { ids, date }),
    reorder: (ids: string[], from: number, to: number, field: KeyField) =>
      b.call<Ok>('tasks.reorder', { ids, from, to, field }),
    setPriority: (id: string, priority: number) => b.call<Ok>('tasks.setPriority', { id, priority }),
    setPriorityMany: (ids: string[], priority: number) => b.call<Ok>('tasks.setPriorityMany', { ids, priority }),
    setStatus: (id: string, status: 'open' | 'in_progress') => b.call<Ok>('tasks.setStatus', { id, status }),
    update: (id: string, patch: Record<string, unknown>) => b.call<Ok>('tasks.update', { id, patch }),
    move: (id: string, projectId: string | null) => b.call<Ok>('tasks.move', { id, projectId }),
    // `place`: the section's rows as shown and the index the task lands at among them.
    moveToSection: (id: string, sectionId: string | null, place?: { ids: string[]; to: number }) =>
      b.call<Ok>('tasks.moveToSection', place ? { id, sectionId, ids: place.ids, to: place.to } : { id, sectionId }),
    makeNote: (id: string) => b.call<{ id: string } | null>('tasks.makeNote', { id }),
    restoreFromTrash: (items: { type: TrashEntry['type']; id: string }[]) => b.call<Ok>('trash.restore', { items }),

    createProject: (name: string, color: string) => b.call<{ id: string } | null>('projects.create', { name, color }),
    renameProject: (id: string, name: string) => b.call<Ok>('projects.rename', { id, name }),
    setProjectColor: (id: string, color: string) => b.call<Ok>('projects.setColor', { id, color }),
    setProjectDescription: (id: string, description: string) =>
      b.call<Ok>('projects.setDescription', { id, description }),
    archiveProject: (id: string) => b.call<Ok>('projects.archive', { id }),
    unarchiveProject: (id: string) => b.call<Ok>('projects.unarchive', { id }),
    removeProject: (id: string) => b.call<Ok>('projects.remove', { id }),
    reorderProjects: (ids: string[], from: number, to: number) => b.call<Ok>('projects.reorder', { ids, from, to }),
    setNoSectionName: (id: string, name: string) => b.call<Ok>('projects.setNoSectionName', { id, name }),
    createSection: (projectId: string, name: string) => b.call<{ id: string } | null>('sections.create', { projectId, name }),
    renameSection: (id: string, name: string) => b.call<Ok>('sections.rename', { id, name }),
    removeSection: (id: string) => b.call<Ok>('sections.remove', { id }),

    undoLast: () => b.call<{ ran: boolean }>('undo.last'),
    undoStep: (step: number) => b.call<{ ran: boolean }>('undo.run', { step }),

    setSort: (key: string, sort: SortName | null) => b.call<Ok>('views.setSort', { key, sort }),
    setGroupCollapsed: (key: string, collapsed: boolean) => b.call<Ok>('views.setGroupCollapsed', { key, collapsed }),
    setSubtasksCollapsed: (taskId: string, collapsed: boolean) =>
      b.call<Ok>('views.setSubtasksCollapsed', { taskId, collapsed }),
    setProjectKeepCompleted: (projectId: string, keep: boolean) =>
      b.call<Ok>('views.setProjectKeepCompleted', { projectId, keep }),
    setProjectLayout: (projectId: string, layout: 'list' | 'board') =>
      b.call<Ok>('views.setProjectLayout', { projectId, layout }),
  };
}

export type TaskCalls = ReturnType<typeof taskCalls>;

// One task row: the check circle, the title and, under it, what the engine says about the task (the
// blocker, the due date, the repeat, the duration, the subtasks, the description, tags, project).
// Subtasks unfold under a top-level row.
import { memo } from 'preact/compat';
import { useEffect, useRef, useState } from 'preact/hooks';

import { useI18n } from '../../frame/i18n';
import { showToast } from '../../ui/toasts';
import { Icon } from '../../ui/Icon';
import type { Row, SubtasksView } from '../api';
import { colorVar } from '../api';
import { useLive, useTaskCalls } from '../live';
import { dragJustEnded, listIndexOf, pressRow } from './dragging';
import { useRowFlags, useTaskPage } from './page';

interface Props {
  row: Row;
  // The list the row belongs to, for dragging; none for rows that are not dragged.
  listKey?: string;
  // The hint of a future occurrence (preview rows).
  previewHint?: string;
  // A subtask under its parent's row.
  nested?: boolean;
}

export function CheckCircle({ row, ticked, onToggle }: { row: Row; ticked: boolean; onToggle(): void }) {
  const { t } = useI18n();
  const done = row.status === 'done' || ticked;
  return (
    <button
      type="button"
      class={`vo-check-circle vo-check-circle--p${row.priority}${done ? ' is-done' : ''}${row.status === 'canceled' ? ' is-canceled' : ''}`}
      role="checkbox"
      aria-checked={done}
      aria-label={done ? t('task.reopenLabel') : t('task.completeLabel')}
      data-check
      onClick={(e) => {
        e.stopPropagation();
        onToggle();
      }}
    >
    </button>
  );
}

function Meta({ row, collapsed, onToggleSubtasks }: { row: Row; collapsed?: boolean; onToggleSubtasks?: () => void }) {
  const { t } = useI18n();
  const items = [];
  if (row.blocker) {
    items.push(
      <span key="blocker" class="vo-meta vo-meta--danger" title={row.blocker.hint} data-meta="blocker">
        <Icon name="blocked" size={13} />
        {row.blocker.title}
      </span>,
    );
  }
  if (row.preview && row.time) {
    items.push(
      <span key="time" class="vo-meta" data-meta="time">
        {row.time}
      </span>,
    );
  }
  if (row.due) {
    items.push(
      <span key="due" class={`vo-meta vo-meta--${row.due.tone}`} data-meta="due" data-date={row.due.date}>
        {row.due.text}
      </span>,
    );
  }
  if (row.repeat) {
    items.push(
      <span key="repeat" class="vo-meta" title={row.repeat.hint ?? undefined} data-meta="repeat">
        {row.repeat.habit && row.repeat.label ? row.repeat.label : <Icon name="repeat" size={13} />}
      </span>,
    );
  }
  if (row.duration) {
    items.push(
      <span key="duration" class="vo-meta" data-meta="duration">
        {row.duration}
      </span>,
    );
  }
  if (row.subtasks) {
    items.push(
      onToggleSubtasks ? (
        <button
          key="subtasks"
          type="button"
          class={`vo-meta vo-meta--button${row.subtasks.tone === 'success' ? ' vo-meta--success' : ''}`}
          aria-expanded={!collapsed}
          title={collapsed ? t('task.showSubtasks') : t('task.hideSubtasks')}
          data-meta="subtasks"
          onClick={(e) => {
            e.stopPropagation();
            onToggleSubtasks();
          }}
        >
          <Icon name="chevron" size={12} class={collapsed ? '' : 'is-open'} />
          {row.subtasks.text}
        </button>
      ) : (
        <span key="subtasks" class={`vo-meta${row.subtasks.tone === 'success' ? ' vo-meta--success' : ''}`} data-meta="subtasks">
          {row.subtasks.text}
        </span>
      ),
    );
  }
  if (row.hasDescription) {
    items.push(
      <span key="description" class="vo-meta" title={t('task.hasDescription')} data-meta="description">
        <Icon name="description" size={13} />
      </span>,
    );
  }
  for (const tag of row.tags) {
    items.push(
      <span key={`tag-${tag.id}`} class="vo-meta vo-meta--tag" style={tag.color ? { color: colorVar(tag.color) } : undefined}>
        {tag.name}
      </span>,
    );
  }
  if (row.statusLabel) {
    items.push(
      <span key="status" class="vo-meta vo-meta--accent" data-meta="status">
        {row.statusLabel}
      </span>,
    );
  }
  if (row.project) {
    items.push(
      <span key="project" class="vo-meta vo-meta--project" data-meta="project">
        <span class="vo-dot" style={{ background: colorVar(row.project.color) }} />
        {row.project.name}
      </span>,
    );
  }
  if (items.length === 0) return null;
  return <div class="vo-task-row__meta">{items}</div>;
}

function TitleEditor({ row, onDone }: { row: Row; onDone(): void }) {
  const calls = useTaskCalls();
  const [value, setValue] = useState(row.title);
  const input = useRef<HTMLInputElement>(null);
  useEffect(() => {
    input.current?.focus();
    input.current?.select();
  }, []);
  const save = () => {
    const title = value.trim();
    if (title && title !== row.title) void calls.update(row.id, { title });
    onDone();
  };
  return (
    <input
      ref={input}
      class="vo-task-row__title-input"
      value={value}
      maxLength={500}
      onInput={(e) => setValue((e.currentTarget as HTMLInputElement).value)}
      onClick={(e) => e.stopPropagation()}
      onKeyDown={(e) => {
        e.stopPropagation();
        if (e.key === 'Enter') save();
        if (e.key === 'Escape') onDone();
      }}
      onBlur={save}
    />
  );
}

function Subtasks({ view }: { view: SubtasksView }) {
  return (
    <ul class="vo-subtasks" data-subtasks-of={view.parentId}>
      {view.rows.map((r) => (
        <TaskRow key={r.id} row={r} nested />
      ))}
    </ul>
  );
}

function TaskRowInner({ row, listKey, previewHint, nested = false }: Props) {
  const page = useTaskPage();
  const calls = useTaskCalls();
  const { t } = useI18n();
  const [editing, setEditing] = useState(false);
  const item = useRef<HTMLLIElement>(null);
  const subtasks = useLive<SubtasksView>(!nested && !row.preview && row.subtasks ? 'tasks.subtasks' : null, { parentId: row.id });

  const { selected, picked, leaving, ticked } = useRowFlags(page, row.id);
  const classes = [
    'vo-task-row',
    nested ? 'vo-task-row--nested' : '',
    row.closed ? 'is-closed' : '',
    row.preview ? 'is-preview' : '',
    selected ? 'is-selected' : '',
    picked ? 'is-picked' : '',
    leaving ? 'is-leaving' : '',
  ]
    .filter(Boolean)
    .join(' ');

  const toggle = () => {
    if (page) page.toggle(row);
    else if (row.status === 'done') void calls.reopen(row.id);
    else void calls.complete(row.id);
  };

  return (
    <li
      ref={item}
      class={classes}
      data-row-id={row.id}
      data-drag-item={listKey ? '' : undefined}
      data-status={row.status}
      aria-selected={selected || picked}
      title={row.preview ? previewHint : undefined}
    >
      <div
        class="vo-task-row__main"
        onPointerDown={(e) => {
          if (!listKey || row.preview || editing) return;
          const target = e.target as HTMLElement;
          if (target.closest('button, input, a, textarea')) return;
          const index = listIndexOf(listKey, row.id);
          if (index < 0) return;
          pressRow(e, listKey, index, item.current!, (text) => showToast(text, 'info'));
        }}
        onClick={(e) => {
          if (dragJustEnded() || editing) return;
          if (nested) {
            page?.openPanel(row.id);
            return;
          }
          page?.click(row, e);
        }}
        onDblClick={(e) => {
          if (row.preview || nested) return;
          e.preventDefault();
          setEditing(true);
        }}
        onContextMenu={(e) => {
          if (row.preview || !page) return;
          e.preventDefault();
          page.menu(row, e.clientX, e.clientY);
        }}
      >
        {listKey && !row.preview && <span class="vo-task-row__grip" aria-hidden="true" />}
        {row.preview ? (
          <span class="vo-check-circle is-preview" aria-label={previewHint} title={previewHint} />
        ) : (
          <CheckCircle row={row} ticked={ticked} onToggle={toggle} />
        )}
        <div class="vo-task-row__body">
          {editing ? (
            <TitleEditor row={row} onDone={() => setEditing(false)} />
          ) : (
            <div class="vo-task-row__title">{row.title || t('task.untitled')}</div>
          )}
          <Meta
            row={row}
            collapsed={subtasks?.collapsed}
            onToggleSubtasks={subtasks ? () => void calls.setSubtasksCollapsed(row.id, !subtasks.collapsed) : undefined}
          />
        </div>
        {!row.preview && page && (
          <button
            type="button"
            class="vo-task-row__more"
            aria-label={t('task.menu')}
            onClick={(e) => {
              e.stopPropagation();
              const r = (e.currentTarget as HTMLElement).getBoundingClientRect();
              page.menu(row, r.right - 4, r.bottom + 4);
            }}
          />
        )}
      </div>
      {subtasks && !subtasks.collapsed && subtasks.rows.length > 0 && <Subtasks view={subtasks} />}
    </li>
  );
}

export const TaskRow = memo(TaskRowInner);

// The task panel: every field of one task, edited in place. It shows what the engine's "tasks.panel"
// query computes and sends each change as a task action; the result comes back through the query.
import { useEffect, useRef, useState } from 'preact/hooks';

import { FocusButton } from '../../focus/FocusButton';
import { useApp } from '../../frame/app';
import { useI18n } from '../../frame/i18n';
import { QuickAddField } from '../quickadd/QuickAddField';
import { EndEditor, RepeatEditor } from '../repeat/RepeatEditor';
import { editing } from './calls';
import type { Panel, Subtasks } from './calls';
import { DatePicker } from './DatePicker';
import { EditorIcon } from './icons';
import { DurationInput, TimeInput, useChoices } from './inputs';
import { Popover } from './Popover';
import { RemindersEditor } from './RemindersEditor';
import { useWatch } from './useWatch';
import './editors.css';

type Open = 'date' | 'time' | 'duration' | null;

export function TaskPanel({ taskId, onClose }: { taskId: string; onClose(): void }) {
  const app = useApp();
  const { t } = useI18n();
  // The panel can walk down to a subtask and back up to its parent.
  const [shown, setShown] = useState(taskId);
  useEffect(() => setShown(taskId), [taskId]);
  const task = useWatch<Panel>(app.bridge, 'tasks.panel', { id: shown });

  return (
    <aside
      class="vo-task-panel vo-taskpanel"
      data-testid="task-panel"
      data-task-panel={shown}
      data-task={shown}
      aria-label={t('task.panel')}
      onKeyDown={(e) => {
        if (e.key === 'Escape' && !e.defaultPrevented) {
          e.stopPropagation();
          onClose();
        }
      }}
    >
      <header class="vo-taskpanel__head">
        {task?.found && task.parent ? (
          <button type="button" class="vo-taskpanel__crumb" onClick={() => setShown(task.parent!.id)}>
            <EditorIcon name="chevronLeft" size={14} />
            <span>{t('task.parent', { title: task.parent.title })}</span>
          </button>
        ) : (
          <span class="vo-taskpanel__crumb is-static">{t('task.panel')}</span>
        )}
        <button type="button" class="vo-icon-button" aria-label={t('task.close')} title={t('task.close')} onClick={onClose}>
          <EditorIcon name="close" size={18} />
        </button>
      </header>
      {task === undefined ? null : !task.found ? (
        <p class="vo-taskpanel__gone">{task.message}</p>
      ) : (
        <PanelBody key={task.id} task={task} onOpen={setShown} onDeleted={onClose} />
      )}
    </aside>
  );
}

function PanelBody({ task, onOpen, onDeleted }: { task: Panel; onOpen(id: string): void; onDeleted(): void }) {
  const app = useApp();
  const { t } = useI18n();
  const calls = editing(app.bridge);
  const choices = useChoices();
  const [open, setOpen] = useState<Open>(null);

  const setDate = (date: string | null) => {
    setOpen(null);
    if (date !== (task.due?.date ?? null)) void calls.update(task.id, { dueDate: date });
  };

  const statuses: { value: 'open' | 'in_progress' | 'done'; key: string }[] = [
    { value: 'open', key: 'task.statusOpen' },
    { value: 'in_progress', key: 'task.statusInProgress' },
    { value: 'done', key: 'task.statusDone' },
  ];
  const setStatus = async (next: 'open' | 'in_progress' | 'done') => {
    if (next === task.status) return;
    if (next === 'done') return void calls.complete(task.id);
    if (task.closed) await calls.reopen(task.id);
    if (next === 'in_progress') await calls.setStatus(task.id, 'in_progress');
    else if (task.status === 'in_progress') await calls.setStatus(task.id, 'open');
  };
  const canCopy = !task.parent && !task.repeat;

  return (
    <div class="vo-taskpanel__body">
      <div class="vo-taskpanel__titlerow">
        <button
          type="button"
          class={`vo-taskcheck${task.closed ? ' is-done' : ''} vo-taskcheck--p${task.priority}`}
          role="checkbox"
          aria-checked={task.status === 'done'}
          aria-label={task.closed ? t('task.reopen') : t('task.statusDone')}
          onClick={() => void (task.closed ? calls.reopen(task.id) : calls.complete(task.id))}
        >
          <EditorIcon name="check" size={14} />
        </button>
        <TitleField task={task} />
      </div>

      <div class="vo-props">
        <div class="vo-prop">
          <span class="vo-prop__label">
            <EditorIcon name="status" />
            {t('task.status')}
          </span>
          <div class="vo-prop__value">
            <div class="vo-seg" role="radiogroup" aria-label={t('task.status')}>
              {statuses.map((s) => (
                <button
                  key={s.value}
                  type="button"
                  role="radio"
                  aria-checked={task.status === s.value}
                  class={`vo-seg__item${task.status === s.value ? ' is-current' : ''}`}
                  onClick={() => void setStatus(s.value)}
                >
                  {t(s.key)}
                </button>
              ))}
              {task.status === 'canceled' && (
                <span class="vo-seg__item is-current" role="radio" aria-checked="true">
                  {t('task.statusCanceled')}
                </span>
              )}
            </div>
          </div>
        </div>

        <div class="vo-prop">
          <span class="vo-prop__label">
            <EditorIcon name="flag" />
            {t('task.priority')}
          </span>
          <div class="vo-prop__value">
            <div class="vo-seg vo-seg--priority" role="radiogroup" aria-label={t('task.priority')}>
              {(choices?.priorities ?? []).map((p) => (
                <button
                  key={p.priority}
                  type="button"
                  role="radio"
                  aria-checked={task.priority === p.priority}
                  class={`vo-seg__item vo-seg__item--p${p.priority}${task.priority === p.priority ? ' is-current' : ''}`}
                  onClick={() => task.priority !== p.priority && void calls.setPriority(task.id, p.priority)}
                >
                  {p.label}
                </button>
              ))}
            </div>
          </div>
        </div>

        <div class="vo-prop" data-testid="date-row">
          <span class="vo-prop__label">
            <EditorIcon name="today" />
            {t('task.date')}
          </span>
          <div class="vo-prop__value vo-prop__anchor">
            <button
              type="button"
              class={`vo-prop__button${task.due ? ` vo-tone--${task.due.tone}` : ' is-empty'}`}
              aria-expanded={open === 'date'}
              onClick={() => setOpen(open === 'date' ? null : 'date')}
            >
              {task.due ? task.due.text : t('dates.noDate')}
            </button>
            {open === 'date' && (
              <Popover label={t('task.date')} onClose={() => setOpen(null)} width={300} align="end">
                <DatePicker
                  value={task.due?.date ?? null}
                  onPick={setDate}
                  several={
                    canCopy
                      ? {
                          initial: task.due ? [task.due.date] : [],
                          onApply: (dates) => {
                            setOpen(null);
                            const own = task.due?.date ?? dates[0];
                            if (!task.due) void calls.update(task.id, { dueDate: own });
                            const others = dates.filter((d) => d !== own);
                            if (others.length > 0) void calls.copyToDates(task.id, others);
                          },
                        }
                      : null
                  }
                />
              </Popover>
            )}
          </div>
        </div>

        <div class="vo-prop" data-testid="time-row">
          <span class="vo-prop__label">
            <EditorIcon name="clock" />
            {t('task.time')}
          </span>
          <div class="vo-prop__value vo-prop__anchor">
            <button
              type="button"
              class={`vo-prop__button${task.time ? '' : ' is-empty'}`}
              aria-expanded={open === 'time'}
              onClick={() => setOpen(open === 'time' ? null : 'time')}
            >
              {task.time ? task.time.text : t('dates.noTime')}
            </button>
            {open === 'time' && (
              <Popover label={t('task.time')} onClose={() => setOpen(null)} width={320} align="end">
                <TimeInput
                  value={task.time?.value ?? null}
                  onPick={(time) => {
                    setOpen(null);
                    void calls.setTime(task.id, time);
                  }}
                />
              </Popover>
            )}
          </div>
        </div>

        <div class="vo-prop" data-testid="duration-row">
          <span class="vo-prop__label">
            <EditorIcon name="hourglass" />
            {t('task.duration')}
          </span>
          <div class="vo-prop__value vo-prop__anchor">
            <button
              type="button"
              class={`vo-prop__button${task.duration ? '' : ' is-empty'}`}
              aria-expanded={open === 'duration'}
              onClick={() => setOpen(open === 'duration' ? null : 'duration')}
            >
              {task.duration ? task.duration.text : t('duration.none')}
            </button>
            {open === 'duration' && (
              <Popover label={t('task.duration')} onClose={() => setOpen(null)} width={300} align="end">
                <DurationInput
                  value={task.duration?.minutes ?? null}
                  onPick={(minutes) => {
                    setOpen(null);
                    void calls.update(task.id, { durationMin: minutes });
                  }}
                />
              </Popover>
            )}
          </div>
        </div>

        <RepeatEditor task={task} />
        <EndEditor task={task} />
        <RemindersEditor task={task} />
        <TagsRow task={task} />
        <ProjectRow task={task} />
      </div>

      <DescriptionField task={task} />

      <SubtaskList task={task} onOpen={onOpen} />

      <footer class="vo-taskpanel__foot">
        {task.focusable && <FocusButton taskId={task.id} />}
        <button
          type="button"
          class="vo-button vo-button--ghost vo-button--small vo-taskpanel__delete"
          onClick={() => {
            void calls.remove(task.id);
            onDeleted();
          }}
        >
          <EditorIcon name="trash" size={14} />
          {t('task.deleteTask')}
        </button>
      </footer>
    </div>
  );
}

function TitleField({ task }: { task: Panel }) {
  const app = useApp();
  const { t } = useI18n();
  const [value, setValue] = useState(task.title);
  const editing_ = useRef(false);
  const area = useRef<HTMLTextAreaElement>(null);
  useEffect(() => {
    if (!editing_.current) setValue(task.title);
  }, [task.title]);
  useEffect(() => {
    const el = area.current;
    if (!el) return;
    el.style.height = 'auto';
    el.style.height = `${el.scrollHeight}px`;
  }, [value]);
  const save = () => {
    editing_.current = false;
    const clean = value.replace(/\s+/g, ' ').trim();
    if (clean === '' || clean === task.title) return setValue(task.title);
    void editing(app.bridge).update(task.id, { title: clean });
  };
  return (
    <textarea
      ref={area}
      class="vo-taskpanel__title"
      rows={1}
      value={value}
      placeholder={t('task.titlePlaceholder')}
      aria-label={t('task.titlePlaceholder')}
      onFocus={() => (editing_.current = true)}
      onInput={(e) => setValue((e.currentTarget as HTMLTextAreaElement).value)}
      onKeyDown={(e) => {
        if (e.key === 'Enter') {
          e.preventDefault();
          (e.currentTarget as HTMLTextAreaElement).blur();
        } else if (e.key === 'Escape') {
          e.preventDefault();
          editing_.current = false;
          setValue(task.title);
          (e.currentTarget as HTMLTextAreaElement).blur();
        }
      }}
      onBlur={save}
    />
  );
}

function DescriptionField({ task }: { task: Panel }) {
  const app = useApp();
  const { t } = useI18n();
  const [value, setValue] = useState(task.description);
  const focused = useRef(false);
  useEffect(() => {
    if (!focused.current) setValue(task.description);
  }, [task.description]);
  return (
    <label class="vo-taskpanel__description">
      <span class="vo-prop__label">
        <EditorIcon name="text" />
        {t('task.description')}
      </span>
      <textarea
        class="vo-input"
        rows={4}
        value={value}
        placeholder={t('quickAdd.descriptionPlaceholder')}
        onFocus={() => (focused.current = true)}
        onInput={(e) => setValue((e.currentTarget as HTMLTextAreaElement).value)}
        onBlur={() => {
          focused.current = false;
          if (value !== task.description) void editing(app.bridge).update(task.id, { description: value });
        }}
      />
    </label>
  );
}

function TagsRow({ task }: { task: Panel }) {
  const app = useApp();
  const { t } = useI18n();
  const calls = editing(app.bridge);
  const all = useWatch<{ tags: { id: string; name: string }[] }>(app.bridge, 'tasks.tags');
  const [adding, setAdding] = useState(false);
  const [name, setName] = useState('');
  const [index, setIndex] = useState(-1);
  // The blur of the field's removal must not add the tag a second time.
  const done = useRef(false);
  const taken = new Set(task.tags.map((tag) => tag.id));
  const query = name.replace(/^[#№]+/, '').trim().toLocaleLowerCase('ru');
  // The account's other tags, as the quick-add field offers them: those starting with the typed
  // part first, at most six; all of them before anything is typed.
  const offered = (all?.tags ?? [])
    .filter((tag) => !taken.has(tag.id) && tag.name.toLocaleLowerCase('ru').includes(query))
    .sort((a, b) => Number(!a.name.toLocaleLowerCase('ru').startsWith(query)) - Number(!b.name.toLocaleLowerCase('ru').startsWith(query)))
    .slice(0, 6);
  const add = (tagName: string) => {
    if (done.current) return;
    done.current = true;
    const clean = tagName.replace(/^[#№]+/, '').trim();
    setName('');
    setIndex(-1);
    setAdding(false);
    if (clean !== '') void calls.addTag(task.id, clean);
  };
  return (
    <div class="vo-prop" data-testid="tags-row">
      <span class="vo-prop__label">
        <EditorIcon name="tag" />
        {t('task.tags')}
      </span>
      <div class="vo-prop__value">
        <ul class="vo-tags">
          {task.tags.map((tag) => (
            <li key={tag.id} class="vo-tag" style={tag.color ? { '--vo-tag-color': `var(--vo-color-${tag.color})` } : undefined}>
              <span>#{tag.name}</span>
              <button
                type="button"
                class="vo-tag__remove"
                aria-label={t('task.removeTag', { name: tag.name })}
                title={t('task.removeTag', { name: tag.name })}
                onClick={() => void calls.removeTag(task.id, tag.id)}
              >
                <EditorIcon name="close" size={11} />
              </button>
            </li>
          ))}
          <li class="vo-prop__anchor">
            {adding ? (
              <input
                class="vo-input vo-tags__input"
                autoFocus
                value={name}
                placeholder={t('task.tagPlaceholder')}
                aria-label={t('task.addTag')}
                role="combobox"
                aria-expanded={offered.length > 0}
                aria-autocomplete="list"
                onInput={(e) => {
                  setName((e.currentTarget as HTMLInputElement).value);
                  setIndex(-1);
                }}
                onKeyDown={(e) => {
                  if ((e.key === 'ArrowDown' || e.key === 'ArrowUp') && offered.length > 0) {
                    e.preventDefault();
                    // Cycles through the suggestions and back to the typed text.
                    const places = offered.length + 1;
                    setIndex(((index + 1 + (e.key === 'ArrowDown' ? 1 : -1) + places) % places) - 1);
                  } else if (e.key === 'Enter' || (e.key === 'Tab' && index >= 0)) {
                    e.preventDefault();
                    add(index >= 0 && offered[index] ? offered[index].name : name);
                  } else if (e.key === 'Escape') {
                    e.preventDefault();
                    e.stopPropagation();
                    done.current = true;
                    setAdding(false);
                    setName('');
                  }
                }}
                onBlur={() => add(name)}
              />
            ) : (
              <button
                type="button"
                class="vo-tag vo-tag--add"
                onClick={() => {
                  done.current = false;
                  setIndex(-1);
                  setAdding(true);
                }}
              >
                <EditorIcon name="plus" size={12} />
                {t('task.addTag')}
              </button>
            )}
            {adding && offered.length > 0 && (
              <ul class="vo-pick vo-pick--floating" role="listbox">
                {offered.map((tag, i) => (
                  <li key={tag.id}>
                    <button
                      type="button"
                      tabIndex={-1}
                      class={`vo-pick__item${i === index ? ' is-current' : ''}`}
                      data-tag-suggestion={tag.name}
                      onMouseDown={(e) => {
                        e.preventDefault();
                        add(tag.name);
                      }}
                    >
                      #{tag.name}
                    </button>
                  </li>
                ))}
              </ul>
            )}
          </li>
        </ul>
      </div>
    </div>
  );
}

function ProjectRow({ task }: { task: Panel }) {
  const app = useApp();
  const { t } = useI18n();
  const calls = editing(app.bridge);
  const current = task.project ? (task.section ? `s:${task.project.id}:${task.section.id}` : `p:${task.project.id}`) : '';
  const choose = async (value: string) => {
    if (value === current) return;
    if (value === '') return void calls.move(task.id, null);
    const [kind, projectId, sectionId] = value.split(':');
    if (projectId !== task.project?.id || task.parent) await calls.move(task.id, projectId);
    if (kind === 's') await calls.moveToSection(task.id, sectionId);
    else if (task.section) await calls.moveToSection(task.id, null);
  };
  return (
    <div class="vo-prop" data-testid="project-row">
      <span class="vo-prop__label">
        <EditorIcon name="folder" />
        {t('task.project')}
      </span>
      <div class="vo-prop__value">
        <select class="vo-select" value={current} aria-label={t('task.project')} onChange={(e) => void choose((e.currentTarget as HTMLSelectElement).value)}>
          <option value="">{t('task.noProject')}</option>
          {task.places.map((p) => [
            <option key={p.id} value={`p:${p.id}`}>
              {p.name}
            </option>,
            ...p.sections.map((s) => (
              <option key={s.id} value={`s:${p.id}:${s.id}`}>
                {`${p.name} / ${s.name}`}
              </option>
            )),
          ])}
        </select>
      </div>
    </div>
  );
}

function SubtaskList({ task, onOpen }: { task: Panel; onOpen(id: string): void }) {
  const app = useApp();
  const { t } = useI18n();
  const calls = editing(app.bridge);
  const list = useWatch<Subtasks>(app.bridge, 'tasks.subtasks', { parentId: task.id, includeDone: true });
  return (
    <section class="vo-psubtasks" data-testid="subtasks" aria-label={t('task.subtasks')}>
      <h3 class="vo-psubtasks__title">
        {t('task.subtasks')}
        {list?.progress && list.progress.total > 0 && (
          <span class="vo-psubtasks__count">
            {list.progress.done}/{list.progress.total}
          </span>
        )}
      </h3>
      <ul class="vo-psubtasks__list">
        {(list?.rows ?? []).map((row) => (
          <li key={row.id} class={`vo-subtask${row.closed ? ' is-done' : ''}`}>
            <button
              type="button"
              class={`vo-taskcheck vo-taskcheck--small${row.closed ? ' is-done' : ''}`}
              role="checkbox"
              aria-checked={row.status === 'done'}
              aria-label={row.title}
              onClick={() => void (row.closed ? calls.reopen(row.id) : calls.complete(row.id))}
            >
              <EditorIcon name="check" size={12} />
            </button>
            <button type="button" class="vo-subtask__title" onClick={() => onOpen(row.id)}>
              {row.title}
            </button>
            {row.due && <span class={`vo-subtask__due vo-tone--${row.due.tone}`}>{row.due.text}</span>}
          </li>
        ))}
      </ul>
      <QuickAddField
        placeKey={`subtasks:${task.id}`}
        context={{ defaults: { parentId: task.id }, placeholder: t('quickAdd.addSubtask') }}
      />
    </section>
  );
}

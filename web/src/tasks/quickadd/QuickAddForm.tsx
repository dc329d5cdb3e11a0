// The explicit choices under the quick-add field: date (several dates too), time, reminder,
// priority, project, duration and description. Each control shows what the text says until the user
// chooses; a choice wins over the text.
import { useState } from 'preact/hooks';

import { useApp } from '../../frame/app';
import { useI18n } from '../../frame/i18n';
import { editing } from '../panel/calls';
import type { Overrides, ParseValues } from '../panel/calls';
import { DatePicker } from '../panel/DatePicker';
import { EditorIcon } from '../panel/icons';
import { DurationInput, TimeInput, useChoices } from '../panel/inputs';
import { Popover } from '../panel/Popover';
import { useWatch } from '../panel/useWatch';

type Open = 'date' | 'time' | 'duration' | null;

export interface FormProject {
  id: string;
  name: string;
  color: string | null;
}

// `projects`, when given, are the projects to choose from (the quick-add window, which holds no
// account, has its own); otherwise they are the account's.
export function QuickAddForm({ values, overrides, onChange, projects: given }: {
  values: ParseValues | null;
  overrides: Overrides;
  onChange(next: Overrides): void;
  projects?: FormProject[];
}) {
  const app = useApp();
  const { t } = useI18n();
  const calls = editing(app.bridge);
  const choices = useChoices();
  const watched = useWatch<{ projects: FormProject[] }>(app.bridge, given ? null : 'tasks.projects');
  const projects = given ?? watched?.projects;
  const [open, setOpen] = useState<Open>(null);
  const [describe, setDescribe] = useState(false);
  const [labels, setLabels] = useState<{ date?: string; time?: string; duration?: string }>({});

  const has = (key: keyof Overrides) => Object.prototype.hasOwnProperty.call(overrides, key);
  const date = has('dueDate') ? overrides.dueDate ?? null : values?.dueDate ?? null;
  const time = has('dueTime') ? overrides.dueTime ?? null : date === null && has('dueDate') ? null : values?.dueTime ?? null;
  const duration = has('durationMin') ? overrides.durationMin ?? null : values?.durationMin ?? null;
  const priority = has('priority') ? overrides.priority ?? 0 : values?.priority ?? 0;
  const projectId = has('projectId') ? overrides.projectId ?? null : values?.projectId ?? null;
  const extra = has('extraDates') ? overrides.extraDates ?? [] : has('dueDate') ? [] : values?.extraDates ?? [];

  const dateLabel = has('dueDate') ? (date === null ? null : labels.date ?? date) : values?.dateText ?? null;
  const timeLabel = has('dueTime') || (has('dueDate') && date === null) ? (time === null ? null : labels.time ?? time) : values?.timeText ?? null;
  const durationLabel = has('durationMin') ? (duration === null ? null : labels.duration ?? String(duration)) : values?.durationText ?? null;

  const pickDate = async (next: string | null, more: string[] = []) => {
    setOpen(null);
    const change: Overrides = { ...overrides, dueDate: next, extraDates: more };
    // Without a date there is no time either.
    if (next === null) {
      change.dueTime = null;
      delete change.reminderMin;
    }
    onChange(change);
    if (next) {
      const read = await calls.readDate(next).catch(() => null);
      const label = read?.preview.replace(/^↵ /, '') ?? next;
      setLabels((l) => ({ ...l, date: more.length > 0 ? `${label} +${more.length}` : label }));
    }
  };

  const pickTime = async (next: string | null) => {
    setOpen(null);
    if (next === null) {
      onChange({ ...overrides, dueTime: null });
      return;
    }
    // A time on an empty date or today lands today while it is ahead, else tomorrow.
    const read = await calls.readTime({ time: next, date }).catch(() => null);
    const change: Overrides = { ...overrides, dueTime: next };
    if (read?.date && read.date !== date) {
      change.dueDate = read.date;
      change.extraDates = [];
      const d = await calls.readDate(read.date).catch(() => null);
      setLabels((l) => ({ ...l, date: d?.preview.replace(/^↵ /, '') ?? read.date! }));
    }
    setLabels((l) => ({ ...l, time: read?.label ?? next }));
    onChange(change);
  };

  const pickDuration = (next: number | null) => {
    setOpen(null);
    onChange({ ...overrides, durationMin: next });
    const label = next === null ? undefined : choices?.durations.find((d) => d.minutes === next)?.label;
    if (next !== null && !label) {
      calls.readDuration(String(next)).then((r) => setLabels((l) => ({ ...l, duration: r.preview.replace(/^↵ /, '') })), () => {});
    } else {
      setLabels((l) => ({ ...l, duration: label }));
    }
  };

  const reminderReady = time !== null;
  const reminderValue = has('reminderMin') ? String(overrides.reminderMin ?? 'at') : 'at';

  return (
    <div class="vo-qaform" data-testid="quick-add-form">
      <div class="vo-qaform__pill-wrap">
        <button type="button" class={`vo-pill${dateLabel ? ' is-set' : ''}`} aria-expanded={open === 'date'} onClick={() => setOpen(open === 'date' ? null : 'date')}>
          <EditorIcon name="today" size={14} />
          <span>{dateLabel ?? t('quickAdd.date')}</span>
        </button>
        {open === 'date' && (
          <Popover label={t('quickAdd.date')} onClose={() => setOpen(null)} width={300}>
            <DatePicker
              value={date}
              onPick={(d) => void pickDate(d)}
              several={{ initial: date ? [date, ...extra] : [], onApply: (dates) => void pickDate(dates[0], dates.slice(1)) }}
            />
          </Popover>
        )}
      </div>

      <div class="vo-qaform__pill-wrap">
        <button type="button" class={`vo-pill${timeLabel ? ' is-set' : ''}`} aria-expanded={open === 'time'} onClick={() => setOpen(open === 'time' ? null : 'time')}>
          <EditorIcon name="clock" size={14} />
          <span>{timeLabel ?? t('quickAdd.time')}</span>
        </button>
        {open === 'time' && (
          <Popover label={t('quickAdd.time')} onClose={() => setOpen(null)} width={320}>
            <TimeInput value={time} onPick={(v) => void pickTime(v)} />
          </Popover>
        )}
      </div>

      <label class={`vo-pill vo-pill--select${reminderReady ? '' : ' is-disabled'}`} title={reminderReady ? undefined : t('quickAdd.reminderNeedsTime')}>
        <EditorIcon name="bell" size={14} />
        <select
          aria-label={t('quickAdd.reminder')}
          disabled={!reminderReady}
          value={reminderValue}
          onChange={(e) => {
            const v = (e.currentTarget as HTMLSelectElement).value;
            onChange({ ...overrides, reminderMin: v === 'at' ? null : Number(v) });
          }}
        >
          {(choices?.reminders ?? []).map((r) => (
            <option key={String(r.minutes)} value={r.minutes === null ? 'at' : String(r.minutes)}>
              {r.label}
            </option>
          ))}
        </select>
      </label>

      <label class={`vo-pill vo-pill--select${priority ? ' is-set' : ''}`}>
        <EditorIcon name="flag" size={14} />
        <select
          aria-label={t('quickAdd.priority')}
          value={String(priority)}
          onChange={(e) => onChange({ ...overrides, priority: Number((e.currentTarget as HTMLSelectElement).value) })}
        >
          {(choices?.priorities ?? []).map((p) => (
            <option key={p.priority} value={String(p.priority)}>
              {p.label}
            </option>
          ))}
        </select>
      </label>

      <label class={`vo-pill vo-pill--select${projectId ? ' is-set' : ''}`}>
        <EditorIcon name="folder" size={14} />
        <select
          aria-label={t('quickAdd.project')}
          value={projectId ?? ''}
          onChange={(e) => {
            const v = (e.currentTarget as HTMLSelectElement).value;
            onChange({ ...overrides, projectId: v === '' ? null : v });
          }}
        >
          <option value="">{t('task.noProject')}</option>
          {(projects ?? []).map((p) => (
            <option key={p.id} value={p.id}>
              {p.name}
            </option>
          ))}
        </select>
      </label>

      <div class="vo-qaform__pill-wrap">
        <button type="button" class={`vo-pill${durationLabel ? ' is-set' : ''}`} aria-expanded={open === 'duration'} onClick={() => setOpen(open === 'duration' ? null : 'duration')}>
          <EditorIcon name="hourglass" size={14} />
          <span>{durationLabel ?? t('quickAdd.duration')}</span>
        </button>
        {open === 'duration' && (
          <Popover label={t('quickAdd.duration')} onClose={() => setOpen(null)} width={300}>
            <DurationInput value={duration} onPick={pickDuration} />
          </Popover>
        )}
      </div>

      <button type="button" class={`vo-pill${overrides.description ? ' is-set' : ''}`} aria-expanded={describe} onClick={() => setDescribe(!describe)}>
        <EditorIcon name="text" size={14} />
        <span>{t('quickAdd.description')}</span>
      </button>
      {describe && (
        <textarea
          class="vo-input vo-qaform__description"
          rows={3}
          value={overrides.description ?? ''}
          placeholder={t('quickAdd.descriptionPlaceholder')}
          aria-label={t('quickAdd.description')}
          onInput={(e) => onChange({ ...overrides, description: (e.currentTarget as HTMLTextAreaElement).value })}
        />
      )}
    </div>
  );
}

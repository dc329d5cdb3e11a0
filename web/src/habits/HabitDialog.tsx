// The habit dialog: a new habit from a template or from scratch, or an existing one edited (and
// deleted). The schedule's phrase under the choices comes from the engine.
import { useEffect, useState } from 'preact/hooks';

import { useApp } from '../frame/app';
import { useLive } from '../tasks/live';
import { Button } from '../ui/Button';
import { Dialog } from '../ui/Dialog';
import type { HabitDialogView, HabitTemplate, Weekday } from './api';
import { habitCalls } from './api';
import type { Draft } from './schedule';
import { canSave, clampCount, draftFrom, scheduleOf, toggleDay } from './schedule';

const titleLimit = 500;

export function HabitDialog({ habitId, projectId = null, onClose }: { habitId?: string; projectId?: string | null; onClose(): void }) {
  const view = useLive<HabitDialogView>('habits.dialog', habitId ? { id: habitId } : {});
  if (!view) return null;
  return <HabitForm key={view.habit?.id ?? 'new'} view={view} projectId={projectId} onClose={onClose} />;
}

function HabitForm({ view, projectId, onClose }: { view: HabitDialogView; projectId: string | null; onClose(): void }) {
  const app = useApp();
  const calls = habitCalls(app.bridge);
  const x = view.texts;
  const editing = view.habit !== null;
  const first = view.templates[0];
  const [picked, setPicked] = useState<string>(editing ? '' : first.id);
  const [title, setTitle] = useState(editing ? view.habit!.title : first.title);
  const [draft, setDraft] = useState<Draft>(draftFrom(editing ? view.habit!.schedule : first.schedule, view.defaultDay));
  const [preview, setPreview] = useState('');
  const [busy, setBusy] = useState(false);
  const schedule = scheduleOf(draft);
  const key = JSON.stringify(schedule);

  useEffect(() => {
    let current = true;
    calls.describe(schedule).then(
      (r) => current && setPreview(r.text),
      () => current && setPreview(''),
    );
    return () => {
      current = false;
    };
  }, [key]);

  const pick = (t: HabitTemplate | null) => {
    setPicked(t?.id ?? 'custom');
    setTitle(t?.title ?? '');
    if (t) setDraft(draftFrom(t.schedule, view.defaultDay));
  };
  const set = (patch: Partial<Draft>) => setDraft({ ...draft, ...patch });

  const save = async () => {
    if (!canSave(title, draft) || busy) return;
    setBusy(true);
    try {
      const ok = editing ? (await calls.update(view.habit!.id, title, schedule)).ok : (await calls.create(title, schedule, projectId)) !== null;
      if (ok) onClose();
    } finally {
      setBusy(false);
    }
  };
  const remove = async () => {
    await calls.remove(view.habit!.id);
    onClose();
  };

  const weekdayButtons = (selected: (d: Weekday) => boolean, choose: (d: Weekday) => void, label: string) => (
    <div class="vo-habit-days" role="group" aria-label={label}>
      {view.weekdays.map((w) => (
        <button key={w.code} type="button" class={`vo-habit-days__day${selected(w.code) ? ' is-on' : ''}`} aria-pressed={selected(w.code)} data-day={w.code} onClick={() => choose(w.code)}>
          {w.label}
        </button>
      ))}
    </div>
  );

  const counter = (value: number, min: number, max: number, change: (n: number) => void, label: string) => (
    <div class="vo-habit-counter" role="group" aria-label={label}>
      <button type="button" class="vo-icon-button" aria-label={`${label}: ${x.less}`} disabled={value <= min} onClick={() => change(clampCount(value - 1, min, max))}>
        −
      </button>
      <output class="vo-habit-counter__value" data-count>
        {value}
      </output>
      <button type="button" class="vo-icon-button" aria-label={`${label}: ${x.more}`} disabled={value >= max} onClick={() => change(clampCount(value + 1, min, max))}>
        +
      </button>
    </div>
  );

  return (
    <Dialog title={view.title} onClose={onClose} width={560}>
      <form
        class="vo-habit-form"
        data-habit-dialog
        onSubmit={(e) => {
          e.preventDefault();
          void save();
        }}
      >
        {!editing && (
          <fieldset class="vo-habit-form__group">
            <legend class="vo-habit-form__label">{x.what}</legend>
            <div class="vo-habit-templates">
              {view.templates.map((t) => (
                <button key={t.id} type="button" class={`vo-habit-template${picked === t.id ? ' is-on' : ''}`} aria-pressed={picked === t.id} data-template={t.id} onClick={() => pick(t)}>
                  <span class="vo-habit-template__emoji" aria-hidden="true">
                    {t.emoji}
                  </span>
                  {t.name}
                </button>
              ))}
              <button type="button" class={`vo-habit-template${picked === 'custom' ? ' is-on' : ''}`} aria-pressed={picked === 'custom'} data-template="custom" onClick={() => pick(null)}>
                <span class="vo-habit-template__emoji" aria-hidden="true">
                  ✨
                </span>
                {x.custom}
              </button>
            </div>
          </fieldset>
        )}
        <label class="vo-habit-form__group">
          <span class="vo-habit-form__label">{x.taskName}</span>
          <input
            class="vo-input"
            data-autofocus
            value={title}
            maxLength={titleLimit}
            placeholder={x.placeholder}
            onInput={(e) => setTitle((e.target as HTMLInputElement).value)}
          />
          <span class="vo-habit-form__hint">{x.taskNameHint}</span>
        </label>
        <fieldset class="vo-habit-form__group">
          <legend class="vo-habit-form__label">{x.howOften}</legend>
          <div class="vo-habit-kinds" role="radiogroup" aria-label={x.howOften}>
            {view.kinds.map((k) => (
              <button key={k.kind} type="button" role="radio" aria-checked={draft.kind === k.kind} class={`vo-habit-kind${draft.kind === k.kind ? ' is-on' : ''}`} data-kind={k.kind} onClick={() => set({ kind: k.kind })}>
                {k.label}
              </button>
            ))}
          </div>
        </fieldset>
        {draft.kind === 'weekly' && (
          <div class="vo-habit-form__group">
            <span class="vo-habit-form__label">{x.whichDay}</span>
            {weekdayButtons((d) => d === draft.day, (d) => set({ day: d }), x.whichDay)}
          </div>
        )}
        {draft.kind === 'days' && (
          <div class="vo-habit-form__group">
            <span class="vo-habit-form__label">{x.whichDays}</span>
            {weekdayButtons((d) => draft.days.includes(d), (d) => set({ days: toggleDay(draft.days, d) }), x.whichDays)}
          </div>
        )}
        {draft.kind === 'timesPerWeek' && (
          <div class="vo-habit-form__group">
            <span class="vo-habit-form__label">{x.timesLabel}</span>
            {counter(draft.times, 1, 6, (times) => set({ times }), x.timesLabel)}
          </div>
        )}
        {draft.kind === 'everyNDays' && (
          <div class="vo-habit-form__group">
            <span class="vo-habit-form__label">{x.everyLabel}</span>
            {counter(draft.n, 2, 30, (n) => set({ n }), x.everyLabel)}
          </div>
        )}
        <p class="vo-habit-form__preview" data-preview aria-live="polite">
          {preview}
        </p>
        <footer class="vo-habit-form__actions">
          {editing && (
            <Button variant="danger" onClick={remove} data-delete-habit>
              {x.delete}
            </Button>
          )}
          <span class="vo-habit-form__spacer" />
          <Button variant="ghost" onClick={onClose}>
            {x.cancel}
          </Button>
          <Button variant="primary" type="submit" busy={busy} disabled={!canSave(title, draft)} data-save-habit>
            {editing ? x.save : x.create}
          </Button>
        </footer>
      </form>
    </Dialog>
  );
}

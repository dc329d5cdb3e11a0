// The small time and duration inputs of the task panel and the quick-add form: a text field read by
// the engine with its preview ("↵ 19:00", or "—"), and ready-made choices.
import { useEffect, useRef, useState } from 'preact/hooks';

import type { Bridge } from '../../bridge';
import { useApp } from '../../frame/app';
import { useI18n } from '../../frame/i18n';
import { editing } from './calls';
import type { Choices } from './calls';

const choicesOf = new WeakMap<Bridge, Map<string, Promise<Choices>>>();

// The form's fixed choices (times, durations, reminders, priorities) in the interface language.
export function useChoices(): Choices | null {
  const app = useApp();
  const { locale } = useI18n();
  const [choices, setChoices] = useState<Choices | null>(null);
  useEffect(() => {
    let table = choicesOf.get(app.bridge);
    if (!table) choicesOf.set(app.bridge, (table = new Map()));
    let pending = table.get(locale);
    if (!pending) {
      pending = editing(app.bridge).choices();
      table.set(locale, pending);
      pending.catch(() => table!.delete(locale));
    }
    let current = true;
    pending.then((c) => current && setChoices(c), () => {});
    return () => {
      current = false;
    };
  }, [app.bridge, locale]);
  return choices;
}

// A text field whose every change is read by the engine; Enter takes what it read.
function ReadField<T>({ placeholder, label, read, onTake, autoFocus }: {
  placeholder: string;
  label: string;
  read(text: string): Promise<{ value: T | null; preview: string }>;
  onTake(value: T): void;
  autoFocus?: boolean;
}) {
  const [text, setText] = useState('');
  const [answer, setAnswer] = useState<{ value: T | null; preview: string } | null>(null);
  const asked = useRef(0);
  return (
    <div class="vo-readfield">
      <input
        class="vo-input"
        value={text}
        placeholder={placeholder}
        aria-label={label}
        data-autofocus={autoFocus || undefined}
        onInput={(e) => {
          const next = (e.currentTarget as HTMLInputElement).value;
          setText(next);
          const n = ++asked.current;
          if (next.trim() === '') return setAnswer(null);
          read(next).then(
            (a) => n === asked.current && setAnswer(a),
            () => {},
          );
        }}
        onKeyDown={(e) => {
          if (e.key !== 'Enter') return;
          e.preventDefault();
          if (answer?.value !== null && answer?.value !== undefined) onTake(answer.value);
        }}
      />
      <span class={`vo-readfield__preview${answer?.value != null ? ' is-ok' : ''}`} aria-live="polite">
        {text.trim() === '' ? '' : answer?.preview ?? '—'}
      </span>
    </div>
  );
}

export function TimeInput({ value, onPick }: { value: string | null; onPick(time: string | null): void }) {
  const app = useApp();
  const { t } = useI18n();
  const choices = useChoices();
  const calls = editing(app.bridge);
  return (
    <div class="vo-timeinput" data-testid="time-input">
      <ReadField<string>
        autoFocus
        placeholder={t('dates.timePlaceholder')}
        label={t('task.time')}
        read={(text) => calls.readTime({ text }).then((a) => ({ value: a.time, preview: a.preview }))}
        onTake={onPick}
      />
      <div class="vo-timeinput__grid">
        {(choices?.times ?? []).map((c) => (
          <button
            key={c.time}
            type="button"
            class={`vo-chipbutton${c.time === value ? ' is-current' : ''}`}
            data-time={c.time}
            onClick={() => onPick(c.time)}
          >
            {c.label}
          </button>
        ))}
      </div>
      {value && (
        <button type="button" class="vo-button vo-button--ghost vo-button--small vo-input-clear" onClick={() => onPick(null)}>
          {t('dates.noTime')}
        </button>
      )}
    </div>
  );
}

export function DurationInput({ value, onPick }: { value: number | null; onPick(minutes: number | null): void }) {
  const app = useApp();
  const { t } = useI18n();
  const choices = useChoices();
  const calls = editing(app.bridge);
  return (
    <div class="vo-durationinput" data-testid="duration-input">
      <div class="vo-durationinput__presets">
        {(choices?.durations ?? []).map((c) => (
          <button
            key={c.minutes}
            type="button"
            class={`vo-chipbutton${c.minutes === value ? ' is-current' : ''}`}
            onClick={() => onPick(c.minutes)}
          >
            {c.label}
          </button>
        ))}
      </div>
      <label class="vo-durationinput__custom">
        <span class="vo-hint">{t('duration.custom')}</span>
        <ReadField<number>
          autoFocus
          placeholder={t('duration.placeholder')}
          label={t('duration.custom')}
          read={(text) => calls.readDuration(text).then((a) => ({ value: a.minutes, preview: a.preview }))}
          onTake={onPick}
        />
      </label>
      {value !== null && (
        <button type="button" class="vo-button vo-button--ghost vo-button--small vo-input-clear" onClick={() => onPick(null)}>
          {t('duration.none')}
        </button>
      )}
    </div>
  );
}

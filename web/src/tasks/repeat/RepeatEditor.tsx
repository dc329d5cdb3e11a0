// The repeat and end rows of the task panel. The repeat is typed in words and read by the engine's
// quick-add parser; the end is one of never, a date, a number of times, or a pause from a date.
import { useEffect, useRef, useState } from 'preact/hooks';

import { useApp } from '../../frame/app';
import { useI18n } from '../../frame/i18n';
import { editing } from '../panel/calls';
import type { EndKind, Panel } from '../panel/calls';
import { EditorIcon } from '../panel/icons';

export function RepeatEditor({ task }: { task: Panel }) {
  const app = useApp();
  const { t } = useI18n();
  const calls = editing(app.bridge);
  const [open, setOpen] = useState(false);
  const [text, setText] = useState('');
  const [message, setMessage] = useState<string | null>(null);
  const busy = useRef(false);
  // Set once the field is closing, so the blur of its removal does not submit again.
  const closing = useRef(false);

  const close = () => {
    closing.current = true;
    setOpen(false);
    setMessage(null);
  };

  const opened = task.repeat?.editText ?? '';

  const submit = async () => {
    if (busy.current || closing.current) return;
    // An empty field, or the rule as it opened, changes nothing.
    if (text.trim() === '' || text.trim() === opened.trim()) return close();
    busy.current = true;
    try {
      const answer = await calls.setRepeatText(task.id, text);
      if (answer.ok) {
        close();
        setMessage(null);
        setText('');
      } else {
        setMessage(answer.message ?? t('recurrence.notUnderstood'));
      }
    } finally {
      busy.current = false;
    }
  };

  return (
    <div class="vo-prop vo-repeat" data-testid="repeat-row">
      <span class="vo-prop__label">
        <EditorIcon name="repeat" />
        {t('recurrence.row')}
      </span>
      <div class="vo-prop__value">
        {open ? (
          <div class="vo-repeat__edit">
            <input
              class={`vo-input${message ? ' is-invalid' : ''}`}
              autoFocus
              onFocus={(e) => (e.currentTarget as HTMLInputElement).select()}
              value={text}
              placeholder={t('recurrence.placeholder')}
              aria-label={t('recurrence.row')}
              aria-invalid={message ? true : undefined}
              onInput={(e) => {
                setText((e.currentTarget as HTMLInputElement).value);
                setMessage(null);
              }}
              onKeyDown={(e) => {
                if (e.key === 'Enter') {
                  e.preventDefault();
                  void submit();
                } else if (e.key === 'Escape') {
                  e.preventDefault();
                  e.stopPropagation();
                  close();
                }
              }}
              onBlur={() => void submit()}
            />
            {message && (
              <p class="vo-prop__message" role="alert">
                {message}
              </p>
            )}
          </div>
        ) : (
          <div class="vo-prop__line">
            <button
              type="button"
              class={`vo-prop__button${task.repeat ? '' : ' is-empty'}`}
              onClick={() => {
                setText(opened);
                closing.current = false;
                setOpen(true);
              }}
            >
              {task.repeat ? task.repeat.text : t('recurrence.none')}
            </button>
            {task.repeat && (
              <button type="button" class="vo-icon-button vo-prop__clear" aria-label={t('recurrence.remove')} title={t('recurrence.remove')} onClick={() => void calls.removeRepeat(task.id)}>
                <EditorIcon name="close" size={14} />
              </button>
            )}
          </div>
        )}
        {task.repeat?.habit && !open && (
          <p class="vo-repeat__habit" data-habit-note>
            <strong>{t('habits.label')}</strong> · {t('habits.panelHint')}
          </p>
        )}
      </div>
    </div>
  );
}

const kinds: { kind: EndKind; key: string }[] = [
  { kind: 'never', key: 'recurrence.endNever' },
  { kind: 'until', key: 'recurrence.endUntil' },
  { kind: 'count', key: 'recurrence.endCount' },
  { kind: 'pause', key: 'recurrence.endPause' },
];

export function EndEditor({ task }: { task: Panel }) {
  const app = useApp();
  const { t } = useI18n();
  const calls = editing(app.bridge);
  const end = task.end;
  const [count, setCount] = useState(end ? String(end.times) : '');
  useEffect(() => {
    if (end) setCount(String(end.times));
  }, [end?.times, end?.kind]);
  if (!end) return null;

  // An entry the engine does not take (0, letters) falls back to the current number.
  const saveCount = () => {
    if (count === String(end.times)) return;
    const shown = String(end.times);
    calls.setEnd(task.id, 'count', { count }).then(
      () => setCount(shown),
      () => setCount(shown),
    );
  };

  return (
    <div class="vo-prop vo-end" data-testid="end-row">
      <span class="vo-prop__label">
        <EditorIcon name="end" />
        {t('recurrence.ends')}
      </span>
      <div class="vo-prop__value">
        <div class="vo-seg vo-seg--column" role="radiogroup" aria-label={t('recurrence.ends')}>
          {kinds.map((k) => (
            <button
              key={k.kind}
              type="button"
              role="radio"
              aria-checked={end.kind === k.kind}
              class={`vo-seg__item${end.kind === k.kind ? ' is-current' : ''}`}
              onClick={() => end.kind !== k.kind && void calls.setEnd(task.id, k.kind)}
            >
              {t(k.key)}
            </button>
          ))}
        </div>
        {(end.kind === 'until' || end.kind === 'pause') && (
          <input
            class="vo-input vo-end__date"
            type="date"
            min={end.min}
            value={end.date ?? ''}
            aria-label={t(end.kind === 'until' ? 'recurrence.endUntil' : 'recurrence.endPause')}
            onChange={(e) => {
              const date = (e.currentTarget as HTMLInputElement).value;
              if (date && date !== end.date) void calls.setEnd(task.id, end.kind, { date });
            }}
          />
        )}
        {end.kind === 'count' && (
          <label class="vo-end__count">
            <span class="vo-hint">{t('recurrence.countLabel')}</span>
            <input
              class="vo-input"
              inputMode="numeric"
              value={count}
              aria-label={t('recurrence.countLabel')}
              onInput={(e) => setCount((e.currentTarget as HTMLInputElement).value)}
              onKeyDown={(e) => {
                if (e.key === 'Enter') {
                  e.preventDefault();
                  saveCount();
                }
              }}
              onBlur={saveCount}
            />
          </label>
        )}
        {end.hint && <p class="vo-hint vo-end__hint">{end.hint}</p>}
        {end.waiting && (
          <button type="button" class="vo-button vo-button--small" onClick={() => void calls.resume(task.id)}>
            <EditorIcon name="repeat" size={14} />
            {t('recurrence.resume')}
          </button>
        )}
      </div>
    </div>
  );
}

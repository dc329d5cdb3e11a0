// The reminder row of the task panel: the summary, and the editor of the task's reminder list.
import { useEffect, useRef, useState } from 'preact/hooks';

import { useApp } from '../../frame/app';
import { useI18n } from '../../frame/i18n';
import { editing } from './calls';
import type { Panel } from './calls';
import { EditorIcon } from './icons';

const validTime = /^([01]\d|2[0-3]):[0-5]\d$/;

export function RemindersEditor({ task }: { task: Panel }) {
  const app = useApp();
  const { t } = useI18n();
  const calls = editing(app.bridge);
  const r = task.reminders;
  const [open, setOpen] = useState(false);
  const [days, setDays] = useState('5');
  const [time, setTime] = useState<string | null>(null);
  const at = time ?? r.defaultTime;
  const daysValue = days === '' ? NaN : Number(days);
  const daysOk = Number.isInteger(daysValue) && daysValue >= 0 && daysValue <= 365;
  const timeOk = validTime.test(at);

  // The editor takes the focus when it opens, so keys typed next reach it and not the list.
  const editor = useRef<HTMLDivElement>(null);
  const opener = useRef<HTMLButtonElement>(null);
  useEffect(() => {
    if (!open) return;
    const el = editor.current;
    (el?.querySelector<HTMLElement>('.vo-chipbutton:not([disabled]), input:not([disabled])') ?? el)?.focus();
  }, [open]);
  const close = () => {
    setOpen(false);
    opener.current?.focus();
  };

  const add = (reminder: { minutes: number } | { days: number; time: string }) => void calls.addReminder(task.id, reminder);

  return (
    <div class="vo-prop vo-reminders" data-testid="reminder-row">
      <span class="vo-prop__label">
        <EditorIcon name="bell" />
        {t('reminders.row')}
      </span>
      <div class="vo-prop__value">
        <button type="button" ref={opener} class={`vo-prop__button${r.dimmed ? ' is-empty' : ''}`} aria-expanded={open} onClick={() => setOpen(!open)}>
          {r.summary}
        </button>
        {open && (
          <div
            class="vo-reminders__editor"
            ref={editor}
            tabIndex={-1}
            onKeyDown={(e) => {
              if (e.key !== 'Escape') return;
              e.preventDefault();
              e.stopPropagation();
              close();
            }}
          >
            {!r.available ? (
              <p class="vo-hint">{r.hint}</p>
            ) : (
              <>
                <ul class="vo-reminders__list">
                  {r.entries.map((e) => (
                    <li key={e.index} class={`vo-reminders__entry${e.stored ? '' : ' is-default'}`}>
                      <EditorIcon name="bell" size={14} />
                      <span>{e.text}</span>
                      {e.stored && (
                        <button
                          type="button"
                          class="vo-icon-button vo-prop__clear"
                          aria-label={`${t('reminders.remove')}: ${e.text}`}
                          title={t('reminders.remove')}
                          onClick={() => void calls.removeReminder(task.id, e.index)}
                        >
                          <EditorIcon name="close" size={14} />
                        </button>
                      )}
                    </li>
                  ))}
                </ul>
                {r.hint && <p class="vo-hint">{r.hint}</p>}

                <p class="vo-reminders__group">{t('reminders.beforeTime')}</p>
                {r.hasTime ? (
                  <div class="vo-chiprow">
                    {r.minuteChoices.map((c) => (
                      <button key={c.minutes} type="button" class="vo-chipbutton" disabled={r.full} onClick={() => add({ minutes: c.minutes })}>
                        {c.text}
                      </button>
                    ))}
                  </div>
                ) : (
                  <p class="vo-hint">{t('reminders.needTime')}</p>
                )}

                <p class="vo-reminders__group">{t('reminders.daysAt')}</p>
                <div class="vo-reminders__days">
                  <label class="vo-minifield">
                    <span class="vo-hint">{t('reminders.daysField')}</span>
                    <input
                      class={`vo-input${daysOk ? '' : ' is-invalid'}`}
                      inputMode="numeric"
                      value={days}
                      disabled={r.full}
                      onInput={(e) => {
                        const input = e.currentTarget as HTMLInputElement;
                        const digits = input.value.replace(/\D/g, '').slice(0, 3);
                        if (digits !== input.value) input.value = digits;
                        setDays(digits);
                      }}
                    />
                  </label>
                  <label class="vo-minifield">
                    <span class="vo-hint">{t('reminders.atField')}</span>
                    <input
                      class={`vo-input${timeOk ? '' : ' is-invalid'}`}
                      value={at}
                      disabled={r.full}
                      placeholder="09:00"
                      onInput={(e) => setTime((e.currentTarget as HTMLInputElement).value)}
                    />
                  </label>
                  <button
                    type="button"
                    class="vo-button vo-button--small"
                    disabled={r.full || !daysOk || !timeOk}
                    onClick={() => add({ days: daysValue, time: at })}
                  >
                    {t('reminders.add')}
                  </button>
                </div>
                <div class="vo-chiprow">
                  {r.dayChoices.map((c) => (
                    <button key={c.days} type="button" class="vo-chipbutton" disabled={r.full || !timeOk} onClick={() => add({ days: c.days, time: at })}>
                      {c.text}
                    </button>
                  ))}
                </div>
                {r.limitText && <p class="vo-prop__message">{r.limitText}</p>}
                <p class="vo-hint">{t('reminders.severalHint')}</p>
              </>
            )}
          </div>
        )}
      </div>
    </div>
  );
}

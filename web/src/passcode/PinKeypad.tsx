// The numeric keypad of the lock screen and the setup dialog: a title, a message line, four dots
// and the keys 1-9, 0 and delete. While it is shown it takes digit keys and Backspace from the
// physical keyboard before anything else on the page sees them. Reaching four digits hands the code
// on and clears the dots.
import { useLayoutEffect, useRef, useState } from 'preact/hooks';

import { useI18n } from '../frame/i18n';

export type Tone = 'muted' | 'danger';

interface Props {
  title: string;
  message: string;
  tone: Tone;
  disabled?: boolean;
  onComplete(code: string): void;
  // A digit was typed (the lock screen clears its error then).
  onDigit?(): void;
}

const keys = ['1', '2', '3', '4', '5', '6', '7', '8', '9', '', '0', 'delete'];

export function PinKeypad({ title, message, tone, disabled = false, onComplete, onDigit }: Props) {
  const { t } = useI18n();
  const [digits, setDigits] = useState('');
  // The keyboard handler outlives renders; it reads the latest values from here.
  const latest = useRef({ digits, disabled, onComplete, onDigit });
  latest.current = { digits, disabled, onComplete, onDigit };

  const press = (key: string) => {
    const { digits: typed, disabled: off, onComplete: complete, onDigit: digit } = latest.current;
    if (off) return;
    if (key === 'delete') {
      setDigits(typed.slice(0, -1));
      latest.current.digits = typed.slice(0, -1);
      return;
    }
    if (typed.length >= 4) return;
    digit?.();
    const next = typed + key;
    if (next.length === 4) {
      setDigits('');
      latest.current.digits = '';
      complete(next);
    } else {
      setDigits(next);
      latest.current.digits = next;
    }
  };

  // Taken as soon as the keypad is on screen, and let go as it leaves: a code typed right away
  // loses no digit, and a key pressed just after it closed goes to the page.
  useLayoutEffect(() => {
    const onKey = (e: KeyboardEvent) => {
      if (e.ctrlKey || e.metaKey || e.altKey) return;
      const key = /^[0-9]$/.test(e.key) ? e.key : e.key === 'Backspace' ? 'delete' : null;
      if (!key) return;
      e.preventDefault();
      e.stopImmediatePropagation();
      press(key);
    };
    addEventListener('keydown', onKey, true);
    return () => removeEventListener('keydown', onKey, true);
  }, []);

  return (
    <div class={`vo-pin${disabled ? ' is-disabled' : ''}`} data-pin-keypad>
      <h2 class="vo-pin__title">{title}</h2>
      <p class={`vo-pin__message${tone === 'danger' ? ' is-danger' : ''}`} role="status" aria-live="polite" data-pin-message>
        {message || ' '}
      </p>
      <div class={`vo-pin__dots${tone === 'danger' ? ' is-danger' : ''}`} aria-label={t('pin.digits', { count: digits.length })} role="img">
        {[0, 1, 2, 3].map((i) => (
          <span key={i} class={`vo-pin__dot${i < digits.length ? ' is-filled' : ''}`} />
        ))}
      </div>
      <div class="vo-pin__keys" role="group" aria-label={t('pin.keypad')}>
        {keys.map((key, i) =>
          key === '' ? (
            <span key={i} />
          ) : (
            <button
              key={i}
              type="button"
              class={`vo-pin__key${key === 'delete' ? ' vo-pin__key--delete' : ''}`}
              disabled={disabled}
              onClick={() => press(key)}
              data-pin-key={key}
            >
              {key === 'delete' ? t('pin.delete') : key}
            </button>
          ),
        )}
      </div>
    </div>
  );
}

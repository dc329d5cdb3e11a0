// A labelled text field with its hint or message line.
import type { LooseInputHTMLAttributes, Ref } from 'preact';
import { useId, useState } from 'preact/hooks';

import { useI18n } from '../frame/i18n';
import { Icon } from './Icon';

interface Props extends Omit<LooseInputHTMLAttributes<HTMLInputElement>, 'class' | 'value' | 'onInput' | 'label' | 'prefix' | 'type'> {
  type?: 'text' | 'email' | 'password';
  label: string;
  value: string;
  onValue(value: string): void;
  hint?: string;
  // A line under the field that replaces the hint; `tone` colours it.
  message?: { text: string; tone: 'danger' | 'success' | 'muted' };
  prefix?: string;
  inputRef?: Ref<HTMLInputElement>;
  revealable?: boolean;
  // Rewrites what was typed (a code keeps its digits); the field shows the result at once.
  filter?: (typed: string) => string;
}

export function Field({ label, value, onValue, hint, message, prefix, inputRef, revealable, filter, type = 'text', ...rest }: Props) {
  const id = useId();
  const line = useId();
  const { t } = useI18n();
  const [shown, setShown] = useState(false);
  const below = message ?? (hint ? { text: hint, tone: 'muted' as const } : undefined);
  return (
    <div class="vo-field">
      <label class="vo-field__label" for={id}>
        {label}
      </label>
      <div class={`vo-field__box${prefix ? ' has-prefix' : ''}`}>
        {prefix && <span class="vo-field__prefix">{prefix}</span>}
        <input
          {...(rest as object)}
          id={id}
          ref={inputRef}
          class="vo-field__input"
          type={(revealable && shown ? 'text' : type) as 'text'}
          value={value}
          aria-describedby={below ? line : undefined}
          aria-invalid={message?.tone === 'danger' || undefined}
          onInput={(e) => {
            const input = e.currentTarget as HTMLInputElement;
            const typed = input.value;
            const kept = filter ? filter(typed) : typed;
            if (kept !== typed) input.value = kept;
            onValue(kept);
          }}
        />
        {revealable && !rest.disabled && (
          <button
            type="button"
            class="vo-field__reveal"
            aria-label={shown ? t('auth.hidePassword') : t('auth.showPassword')}
            aria-pressed={shown}
            onClick={() => setShown(!shown)}
          >
            <Icon name={shown ? 'eyeOff' : 'eye'} size={17} />
          </button>
        )}
      </div>
      {below && (
        <div id={line} class={`vo-field__line vo-field__line--${below.tone}`}>
          {below.text}
        </div>
      )}
    </div>
  );
}

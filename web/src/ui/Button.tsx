import type { ButtonHTMLAttributes, ComponentChildren } from 'preact';

import { Spinner } from './Spinner';

interface Props extends Omit<ButtonHTMLAttributes<HTMLButtonElement>, 'class'> {
  variant?: 'primary' | 'secondary' | 'ghost' | 'danger' | 'link';
  busy?: boolean;
  wide?: boolean;
  class?: string;
  children?: ComponentChildren;
}

// A button; while `busy` it shows progress and takes no clicks.
export function Button({ variant = 'secondary', busy = false, wide = false, disabled, type = 'button', class: extra, children, ...rest }: Props) {
  const classes = ['vo-button', `vo-button--${variant}`, wide ? 'vo-button--wide' : '', busy ? 'is-busy' : '', extra ?? '']
    .filter(Boolean)
    .join(' ');
  return (
    <button {...rest} type={type} class={classes} disabled={disabled || busy} aria-busy={busy || undefined}>
      {busy && <Spinner size={14} />}
      <span class="vo-button__label">{children}</span>
    </button>
  );
}

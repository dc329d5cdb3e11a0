// An on/off switch: a track with a knob that moves to the accent side when on. Extra attributes
// (data-*, aria-labelledby, …) go onto the button.
import type { ButtonHTMLAttributes } from 'preact';

type Props = Omit<ButtonHTMLAttributes<HTMLButtonElement>, 'onChange' | 'class'> & {
  on: boolean;
  onChange(next: boolean): void;
  busy?: boolean;
};

export function Switch({ on, onChange, busy, disabled, ...rest }: Props) {
  return (
    <button
      {...rest}
      type="button"
      role="switch"
      class="vo-toggle"
      aria-checked={on}
      aria-busy={busy || undefined}
      disabled={disabled || busy}
      onClick={() => onChange(!on)}
    >
      <span class="vo-toggle__knob" />
    </button>
  );
}

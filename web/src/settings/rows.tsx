// The building blocks of settings rows: a labelled row with its hint and control, an on/off switch,
// and a group of choices.
import type { ComponentChildren } from 'preact';
import { useId } from 'preact/hooks';

import { Switch as UiSwitch } from '../ui/Switch';

// The shared switch, named for the settings tests and labelled by its row.
export function Switch({ on, label, onChange, name, disabled = false }: { on: boolean; label: string; onChange(next: boolean): void; name: string; disabled?: boolean }) {
  return <UiSwitch on={on} onChange={onChange} disabled={disabled} aria-label={label} data-switch={name} />;
}

export function SettingRow({ label, hint, children, disabled = false }: { label: string; hint?: string; children?: ComponentChildren; disabled?: boolean }) {
  return (
    <div class={`vo-row${disabled ? ' is-disabled' : ''}`}>
      <div class="vo-row__text">
        <span class="vo-row__label">{label}</span>
        {hint && <span class="vo-row__value">{hint}</span>}
      </div>
      {children}
    </div>
  );
}

// A row with a switch.
export function SwitchRow({ name, label, hint, on, onChange, disabled = false }: { name: string; label: string; hint?: string; on: boolean; onChange(next: boolean): void; disabled?: boolean }) {
  return (
    <SettingRow label={label} hint={hint} disabled={disabled}>
      <Switch name={name} label={label} on={on} onChange={onChange} disabled={disabled} />
    </SettingRow>
  );
}

// A titled section of the settings page.
export function SettingsGroup({ title, children, name }: { title?: string; children: ComponentChildren; name: string }) {
  const id = useId();
  return (
    <section class="vo-section" aria-labelledby={title ? id : undefined} data-settings={name}>
      {title && (
        <h2 id={id} class="vo-section__title">
          {title}
        </h2>
      )}
      <div class="vo-rows">{children}</div>
    </section>
  );
}

// One choice of several, as a row of buttons (radio semantics, arrow keys move).
export function Choices<T extends string>({ label, value, options, onChange, name }: { label: string; value: T; options: { value: T; label: string; preview?: ComponentChildren }[]; onChange(next: T): void; name: string }) {
  const move = (e: KeyboardEvent) => {
    if (e.key !== 'ArrowRight' && e.key !== 'ArrowLeft') return;
    e.preventDefault();
    const i = options.findIndex((o) => o.value === value);
    const next = options[(i + (e.key === 'ArrowRight' ? 1 : options.length - 1)) % options.length];
    onChange(next.value);
    (e.currentTarget as HTMLElement).parentElement?.querySelector<HTMLElement>(`[data-value="${next.value}"]`)?.focus();
  };
  return (
    <div class="vo-choices" role="radiogroup" aria-label={label} data-choices={name}>
      {options.map((o) => (
        <button
          key={o.value}
          type="button"
          role="radio"
          aria-checked={o.value === value}
          tabIndex={o.value === value ? 0 : -1}
          class={`vo-choices__item${o.value === value ? ' is-current' : ''}`}
          data-value={o.value}
          onClick={() => onChange(o.value)}
          onKeyDown={move}
        >
          {o.preview}
          <span>{o.label}</span>
        </button>
      ))}
    </div>
  );
}

import type { ComponentChildren } from 'preact';

// A message above a form's button: what went wrong (danger) or what happened (info, success).
export function Alert({ tone = 'danger', children }: { tone?: 'danger' | 'info' | 'success'; children: ComponentChildren }) {
  return (
    <div class={`vo-alert vo-alert--${tone}`} role={tone === 'danger' ? 'alert' : 'status'}>
      {children}
    </div>
  );
}

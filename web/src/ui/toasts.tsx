// Short messages at the bottom of the window: a change the service refused, an expired sign-in, a
// finished account change. They stay a few seconds; a danger toast a little longer.
import { useEffect, useState } from 'preact/hooks';

import { useI18n } from '../frame/i18n';
import { Icon } from './Icon';

// A button on a toast ("Undo"); pressing it runs `run` and closes the toast.
export interface ToastAction {
  label: string;
  run(): void;
}

export interface Toast {
  id: number;
  message: string;
  tone: 'info' | 'success' | 'danger';
  action?: ToastAction;
}

let nextId = 1;
let toasts: Toast[] = [];
const listeners = new Set<(list: Toast[]) => void>();

function publish() {
  for (const l of [...listeners]) l(toasts);
}

export function dismissToast(id: number): void {
  toasts = toasts.filter((t) => t.id !== id);
  publish();
}

export function showToast(message: string, tone: Toast['tone'] = 'info', action?: ToastAction): number {
  const id = nextId++;
  toasts = [...toasts.slice(-3), { id, message, tone, action }];
  publish();
  setTimeout(() => dismissToast(id), tone === 'danger' ? 7000 : action ? 6000 : 4000);
  return id;
}

export function Toaster() {
  const [list, setList] = useState<Toast[]>(toasts);
  const { t } = useI18n();
  useEffect(() => {
    listeners.add(setList);
    return () => listeners.delete(setList);
  }, []);
  return (
    <div class="vo-toasts" aria-live="polite">
      {list.map((toast) => (
        <div key={toast.id} class={`vo-toast vo-toast--${toast.tone}`} role={toast.tone === 'danger' ? 'alert' : 'status'}>
          {toast.tone === 'danger' && <Icon name="warning" size={16} />}
          {toast.tone === 'success' && <Icon name="check" size={16} />}
          <span class="vo-toast__message">{toast.message}</span>
          {toast.action && (
            <button
              type="button"
              class="vo-toast__action"
              onClick={() => {
                dismissToast(toast.id);
                toast.action!.run();
              }}
            >
              {toast.action.label}
            </button>
          )}
          <button type="button" class="vo-toast__close" onClick={() => dismissToast(toast.id)} aria-label={t('settings.close')}>
            <Icon name="close" size={14} />
          </button>
        </div>
      ))}
    </div>
  );
}

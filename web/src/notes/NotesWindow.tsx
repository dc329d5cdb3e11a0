// What the notes window runs beside its page: the toasts of note actions with their undo, and
// Ctrl+Z outside text fields. (The main window's shell does the same for every page.)
import { useEffect } from 'preact/hooks';

import { useApp } from '../frame/app';
import { showToast } from '../ui/toasts';

interface ActionToast {
  message: string;
  tone: 'default' | 'danger';
  undo: number | null;
  undoLabel: string | null;
}

function typing(target: EventTarget | null): boolean {
  const el = target as HTMLElement | null;
  return !!el && (el.tagName === 'INPUT' || el.tagName === 'TEXTAREA' || el.isContentEditable);
}

export function useNotesWindowFeedback(): void {
  const app = useApp();
  useEffect(() => {
    const offToasts = app.bridge.on('tasks.toast', (payload) => {
      const toast = payload as ActionToast;
      const step = toast.undo;
      showToast(
        toast.message,
        toast.tone === 'danger' ? 'danger' : 'info',
        step !== null && toast.undoLabel ? { label: toast.undoLabel, run: () => void app.bridge.call('undo.run', { step }) } : undefined,
      );
    });
    const onKey = (e: KeyboardEvent) => {
      if (e.defaultPrevented || !(e.ctrlKey || e.metaKey) || e.altKey || e.shiftKey || e.code !== 'KeyZ' || typing(e.target)) return;
      e.preventDefault();
      void app.bridge.call('undo.last');
    };
    addEventListener('keydown', onKey);
    return () => {
      offToasts();
      removeEventListener('keydown', onKey);
    };
  }, [app.bridge]);
}

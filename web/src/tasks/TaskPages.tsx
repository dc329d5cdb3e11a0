// The task pages by route, and what the shell runs beside them: the keys that work on every page,
// the toasts of task actions with their undo, and the shortcuts help.
import type { JSX } from 'preact';
import { useEffect, useState } from 'preact/hooks';

import { useApp } from '../frame/app';
import { useI18n } from '../frame/i18n';
import { navigate } from '../frame/router';
import type { AccountPage } from '../frame/routes';
import { Dialog } from '../ui/Dialog';
import { showToast } from '../ui/toasts';
import type { ActionToast } from './api';
import { taskCalls } from './api';
import { activeKeys } from './list/activeKeys';
import { KeySequence, typingTarget } from './list/keys';
import { CalendarPage } from './pages/CalendarPage';
import { InboxPage } from './pages/InboxPage';
import { LogbookPage } from './pages/LogbookPage';
import { ProjectPage } from './pages/ProjectPage';
import { ProjectsPage } from './pages/ProjectsPage';
import { TodayPage } from './pages/TodayPage';
import { TrashPage } from './pages/TrashPage';
import { UpcomingPage } from './pages/UpcomingPage';
import './tasks.css';

// The page of a route, or null when it is not a task page.
export function taskPage(page: AccountPage, params: Record<string, string>): JSX.Element | null {
  switch (page) {
    case 'today':
      return <TodayPage />;
    case 'upcoming':
      return <UpcomingPage />;
    case 'inbox':
      return <InboxPage />;
    case 'calendar':
      return <CalendarPage />;
    case 'logbook':
      return <LogbookPage />;
    case 'trash':
      return <TrashPage />;
    case 'projects':
      return <ProjectsPage />;
    case 'project':
      return params.projectId ? <ProjectPage key={params.projectId} projectId={params.projectId} /> : null;
    default:
      return null;
  }
}

const shortcutRows: [string, string][] = [
  ['Ctrl+Z', 'shortcuts.undo'],
  ['Q · N', 'shortcuts.quickAdd'],
  ['J · ↓ / K · ↑', 'shortcuts.move'],
  ['Enter · E · O', 'shortcuts.open'],
  ['Space', 'shortcuts.complete'],
  ['Delete', 'shortcuts.delete'],
  ['T / Shift+T', 'shortcuts.today'],
  ['D', 'shortcuts.duplicate'],
  ['0–3', 'shortcuts.priority'],
  ['F', 'shortcuts.focus'],
  ['Ctrl+click / Shift+click', 'shortcuts.pick'],
  ['Esc', 'shortcuts.escape'],
  ['G T · G I · G U · G C', 'shortcuts.goLists'],
  ['G L · G N · G H · G S', 'shortcuts.goOther'],
  ['Ctrl+,', 'shortcuts.settings'],
  ['?', 'shortcuts.help'],
];

export function ShortcutsHelp({ onClose }: { onClose(): void }) {
  const { t } = useI18n();
  return (
    <Dialog title={t('shortcuts.title')} onClose={onClose} width={520}>
      <dl class="vo-shortcuts" data-shortcuts>
        {shortcutRows.map(([keys, label]) => (
          <div key={label} class="vo-shortcuts__row">
            <dt>
              <kbd>{keys}</kbd>
            </dt>
            <dd>{t(label)}</dd>
          </div>
        ))}
      </dl>
      <h3 class="vo-shortcuts__group">{t('focus.title')}</h3>
      <dl class="vo-shortcuts">
        <div class="vo-shortcuts__row">
          <dt>
            <kbd>Esc</kbd>
          </dt>
          <dd>{t('focus.exit')}</dd>
        </div>
      </dl>
    </Dialog>
  );
}

export function TaskKeys() {
  const app = useApp();
  const [help, setHelp] = useState(false);

  // Toasts of task actions, with their "Undo".
  useEffect(() => {
    const calls = taskCalls(app.bridge);
    return app.bridge.on('tasks.toast', (payload) => {
      const toast = payload as ActionToast;
      const step = toast.undo;
      showToast(
        toast.message,
        toast.tone === 'danger' ? 'danger' : 'info',
        step !== null && toast.undoLabel ? { label: toast.undoLabel, run: () => void calls.undoStep(step) } : undefined,
      );
    });
  }, [app.bridge]);

  useEffect(() => {
    const calls = taskCalls(app.bridge);
    const keys = new KeySequence();
    const onKey = (e: KeyboardEvent) => {
      if (e.defaultPrevented || e.isComposing) return;
      if (typingTarget(e.target)) return;
      if (document.querySelector('.vo-dialog, .vo-menu')) return;
      const command = keys.press({ key: e.key, code: e.code, ctrl: e.ctrlKey, meta: e.metaKey, shift: e.shiftKey, alt: e.altKey }, performance.now());
      if (!command) {
        if (keys.pending(performance.now())) e.preventDefault();
        return;
      }
      switch (command.kind) {
        case 'go':
          e.preventDefault();
          navigate(command.path);
          return;
        case 'undo':
          e.preventDefault();
          void calls.undoLast();
          return;
        case 'settings':
          e.preventDefault();
          navigate('/settings');
          return;
        case 'help':
          e.preventDefault();
          setHelp(true);
          return;
        case 'quick-add':
          e.preventDefault();
          dispatchEvent(new CustomEvent('vorsel:quick-add'));
          return;
      }
      if (activeKeys.run(command)) e.preventDefault();
    };
    addEventListener('keydown', onKey);
    return () => removeEventListener('keydown', onKey);
  }, [app.bridge]);

  return help ? <ShortcutsHelp onClose={() => setHelp(false)} /> : null;
}

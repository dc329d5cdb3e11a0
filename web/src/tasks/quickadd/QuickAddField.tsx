// The one-line task entry at the top of a list. The line is read by the engine's quick-add parser
// (dates, times, repeats, tags, projects); the place's context gives the new task its project,
// section, parent and date.
import { useEffect, useRef, useState } from 'preact/hooks';

import { useApp } from '../../frame/app';
import { useI18n } from '../../frame/i18n';
import { Icon } from '../../ui/Icon';

export interface QuickAddDefaults {
  projectId?: string | null;
  sectionId?: string | null;
  parentId?: string | null;
  dueDate?: string | null;
  pinDate?: boolean;
}

export interface QuickAddContext {
  defaults?: QuickAddDefaults;
  // Inbox and project pages: a task typed without a date stays undated.
  undated?: boolean;
  // The page's main field, which answers the quick-add keys.
  global?: boolean;
  placeholder?: string;
  autofocus?: boolean;
}

export function QuickAddField({ placeKey, context }: { placeKey: string; context: QuickAddContext }) {
  const app = useApp();
  const { t } = useI18n();
  const [text, setText] = useState('');
  const [problem, setProblem] = useState<string | null>(null);
  const input = useRef<HTMLInputElement>(null);

  useEffect(() => {
    if (context.autofocus) input.current?.focus();
    if (!context.global) return;
    const focus = () => input.current?.focus();
    addEventListener('vorsel:quick-add', focus);
    return () => removeEventListener('vorsel:quick-add', focus);
  }, [context.global, context.autofocus]);

  const save = async () => {
    const line = text;
    if (!line.trim()) return;
    const place = { defaults: context.defaults ?? {}, undated: context.undated ?? false };
    const answer = await app.bridge.call<{ id?: string; error?: string } | null>('quickAdd.create', { text: line, place }).catch(() => null);
    if (answer?.error) {
      setProblem(answer.error);
      return;
    }
    if (answer?.id) {
      setProblem(null);
      setText((now) => (now === line ? '' : now));
    }
  };

  return (
    <form
      class="vo-quick-add"
      data-quick-add={placeKey}
      onSubmit={(e) => {
        e.preventDefault();
        void save();
      }}
    >
      <Icon name="plus" size={17} class="vo-quick-add__icon" />
      <input
        ref={input}
        class="vo-quick-add__input"
        value={text}
        placeholder={context.placeholder ?? t('quickAdd.addTask')}
        aria-label={context.placeholder ?? t('quickAdd.addTask')}
        onInput={(e) => {
          setText((e.currentTarget as HTMLInputElement).value);
          setProblem(null);
        }}
        onKeyDown={(e) => {
          if (e.key === 'Escape') {
            if (text) setText('');
            else (e.currentTarget as HTMLInputElement).blur();
          }
        }}
      />
      {problem && (
        <span class="vo-quick-add__problem" role="alert">
          {problem}
        </span>
      )}
    </form>
  );
}

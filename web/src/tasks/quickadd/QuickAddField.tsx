// The one-line task entry at the top of a list. This plain form takes the whole line as the title;
// the place's context gives the new task its project, section, parent and date.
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
  const input = useRef<HTMLInputElement>(null);

  useEffect(() => {
    if (context.autofocus) input.current?.focus();
    if (!context.global) return;
    const focus = () => input.current?.focus();
    addEventListener('vorsel:quick-add', focus);
    return () => removeEventListener('vorsel:quick-add', focus);
  }, [context.global, context.autofocus]);

  const save = async () => {
    const title = text.trim();
    if (!title) return;
    const defaults = context.defaults ?? {};
    const base = defaults.parentId || context.undated ? defaults : { dueDate: app.today.get().today, ...defaults };
    setText('');
    await app.bridge.call('tasks.createFromParsed', { parsed: { title }, context: base });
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
        onInput={(e) => setText((e.currentTarget as HTMLInputElement).value)}
        onKeyDown={(e) => {
          if (e.key === 'Escape') {
            if (text) setText('');
            else (e.currentTarget as HTMLInputElement).blur();
          }
        }}
      />
    </form>
  );
}

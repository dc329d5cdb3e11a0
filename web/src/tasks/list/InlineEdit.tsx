// A text that turns into a field for editing in place: Enter or leaving the field saves, Esc keeps
// the old text.
import { useEffect, useRef, useState } from 'preact/hooks';

interface Props {
  value: string;
  editing: boolean;
  onSave(value: string): void;
  onDone(): void;
  multiline?: boolean;
  maxLength?: number;
  placeholder?: string;
  class?: string;
  label: string;
}

export function InlineEdit({ value, editing, onSave, onDone, multiline = false, maxLength = 500, placeholder, class: extra, label }: Props) {
  const [text, setText] = useState(value);
  const field = useRef<HTMLInputElement & HTMLTextAreaElement>(null);
  // Enter saves and closes; the field's removal then blurs it, which must not save a second time.
  const finished = useRef(false);
  useEffect(() => {
    if (!editing) return;
    finished.current = false;
    setText(value);
    requestAnimationFrame(() => {
      field.current?.focus();
      if (!multiline) field.current?.select();
    });
  }, [editing]);
  if (!editing) return null;
  const finish = (keep: boolean) => {
    if (finished.current) return;
    finished.current = true;
    if (keep && text !== value) onSave(text);
    onDone();
  };
  const save = () => finish(true);
  const common = {
    ref: field,
    class: `vo-inline-edit${extra ? ` ${extra}` : ''}`,
    value: text,
    maxLength,
    placeholder,
    'aria-label': label,
    onInput: (e: Event) => setText((e.currentTarget as HTMLInputElement).value),
    onBlur: save,
    onKeyDown: (e: KeyboardEvent) => {
      e.stopPropagation();
      if (e.key === 'Escape') {
        e.preventDefault();
        finish(false);
      } else if (e.key === 'Enter' && (!multiline || e.ctrlKey || e.metaKey)) {
        e.preventDefault();
        save();
      }
    },
  };
  return multiline ? <textarea {...common} rows={3} /> : <input {...common} />;
}

// The one-line task entry of a place (Today, Upcoming, the inbox, a project or one of its sections,
// a day of the calendar, the subtasks of a task). Every keystroke is read by the engine's parser and
// what it recognised is highlighted in place and listed as chips; Backspace at the end of a
// highlighted part, or a chip's remove button, keeps that part as text. "#", "№" and "@" complete tags
// and projects; pasted lists become subtasks or several tasks; the unsent text is kept per place;
// the form under the field makes explicit choices that win over the text.
import { useEffect, useLayoutEffect, useRef, useState } from 'preact/hooks';

import { useApp } from '../../frame/app';
import { useI18n } from '../../frame/i18n';
import { editing } from '../panel/calls';
import type { Chip, Overrides, ParseAnswer, ParseSpan, Place, PlaceDefaults } from '../panel/calls';
import { EditorIcon } from '../panel/icons';
import { showToast } from '../../ui/toasts';
import { openTaskAt } from '../list/page';
import { watchShared } from '../panel/useWatch';
import { completionAt, insertSuggestion, sectionCompletionAt, suggest } from './completion';
import type { CompletionToken, Named, ProjectPlace } from './completion';
import { fieldKey, loadDraft, saveDraft } from './drafts';
import { drawExample } from './examples';
import type { Example } from './examples';
import { addLiteral, followEdit, followRanges, segments, spanEndingAt } from './highlight';
import type { Range } from './highlight';
import { planPaste } from './paste';
import { QuickAddForm } from './QuickAddForm';
import '../panel/editors.css';

export interface QuickAddContext {
  // What the page fixes for tasks typed here.
  defaults?: PlaceDefaults;
  // The inbox and project pages: a task typed without a date stays undated.
  undated?: boolean;
  // The page's main field: it takes focus on the window event "vorsel:quick-add".
  global?: boolean;
  // A fixed placeholder ("Добавить задачу") instead of the examples.
  placeholder?: string;
  autofocus?: boolean;
  // The page the field sits on, see Place.view.
  view?: string;
}

// The window event that asks the page's main field for focus (the keys Q and N).
export const QUICK_ADD_EVENT = 'vorsel:quick-add';

interface Parsed {
  text: string;
  answer: ParseAnswer;
}

interface Suggestions {
  token: CompletionToken;
  items: Named[];
  index: number;
}

const DRAFT_DELAY_MS = 250;

export function QuickAddField({ placeKey, context, onCreated }: { placeKey: string; context: QuickAddContext; onCreated?(id: string): void }) {
  const app = useApp();
  const { t } = useI18n();
  const calls = editing(app.bridge);
  const defaults = context.defaults ?? {};
  const place: Place = { defaults, undated: !!context.undated, ...(context.view ? { view: context.view } : {}) };
  const field = fieldKey(defaults, !!context.undated);

  const input = useRef<HTMLInputElement>(null);
  const backdrop = useRef<HTMLDivElement>(null);
  const [text, setText] = useState('');
  const [parsed, setParsed] = useState<Parsed | null>(null);
  const [overrides, setOverrides] = useState<Overrides>({});
  const [message, setMessage] = useState<string | null>(null);
  const [suggestions, setSuggestions] = useState<Suggestions | null>(null);
  const [hiddenFor, setHiddenFor] = useState<string | null>(null);
  const [paste, setPaste] = useState<{ lines: string[]; question: string } | null>(null);
  const [example, setExample] = useState<Example>(() => drawExample(null));
  const asked = useRef(0);
  const busy = useRef(false);
  const draftTimer = useRef<ReturnType<typeof setTimeout> | null>(null);
  // The latest text and ranges, for handlers that run before a render.
  const latest = useRef({ text: '', literal: [] as Range[] });

  // What "#", "@" and "@project/" complete, shared by every field on the page.
  const places = useRef<{ projects: ProjectPlace[]; tags: Named[] }>({ projects: [], tags: [] });
  useEffect(
    () => watchShared<{ projects: ProjectPlace[]; tags: Named[] }>(app.bridge, 'quickAdd.places', {}, (v) => (places.current = v)),
    [app.bridge],
  );

  const requestParse = (nextText: string, nextLiteral: Range[]) => {
    const n = ++asked.current;
    if (nextText.trim() === '') {
      setParsed(null);
      return;
    }
    calls.parse(nextText, nextLiteral).then(
      (answer) => {
        if (n === asked.current) setParsed({ text: nextText, answer });
      },
      () => {},
    );
  };

  const storeDraft = (nextText: string, nextLiteral: Range[], now = false) => {
    if (draftTimer.current) clearTimeout(draftTimer.current);
    const write = () => saveDraft(calls.storage, field, { text: nextText, literal: nextLiteral });
    if (now) write();
    else draftTimer.current = setTimeout(write, DRAFT_DELAY_MS);
  };

  const apply = (nextText: string, nextLiteral: Range[], caret?: number) => {
    latest.current = { text: nextText, literal: nextLiteral };
    setText(nextText);
    setMessage(null);
    requestParse(nextText, nextLiteral);
    storeDraft(nextText, nextLiteral);
    if (caret !== undefined) {
      requestAnimationFrame(() => {
        const el = input.current;
        if (el && el.value === nextText) el.setSelectionRange(caret, caret);
        syncScroll();
      });
    }
  };

  // The draft of this place comes back when the field mounts.
  useEffect(() => {
    let current = true;
    latest.current = { text: '', literal: [] };
    setText('');
    setParsed(null);
    setOverrides({});
    loadDraft(calls.storage, field).then((draft) => {
      if (!current || !draft || latest.current.text !== '') return;
      latest.current = { text: draft.text, literal: draft.literal };
      setText(draft.text);
      requestParse(draft.text, draft.literal);
    });
    return () => {
      current = false;
      if (draftTimer.current) {
        clearTimeout(draftTimer.current);
        saveDraft(calls.storage, field, latest.current);
      }
    };
  }, [placeKey, field]);

  useEffect(() => {
    if (!context.global) return;
    const focus = () => input.current?.focus();
    window.addEventListener(QUICK_ADD_EVENT, focus);
    return () => window.removeEventListener(QUICK_ADD_EVENT, focus);
  }, [context.global]);

  useEffect(() => {
    if (context.autofocus) input.current?.focus();
  }, [context.autofocus]);

  // Spans and chips of the newest answer, moved along with edits made since it was asked for.
  const spans: ParseSpan[] = parsed ? followEdit(parsed.answer.spans, parsed.text, text) : [];
  const chips: Chip[] = parsed ? followEdit(parsed.answer.chips, parsed.text, text) : [];

  const syncScroll = () => {
    const el = input.current;
    if (el && backdrop.current) backdrop.current.style.transform = `translateX(${-el.scrollLeft}px)`;
  };
  useLayoutEffect(syncScroll, [text, parsed]);

  const updateSuggestions = (value: string, caret: number) => {
    const { projects, tags } = places.current;
    const token = completionAt(value, caret) ?? sectionCompletionAt(value, caret, projects);
    if (!token || hiddenFor === value) return setSuggestions(null);
    const source =
      token.trigger === '/' ? projects.find((p) => p.id === token.projectId)?.sections ?? [] : token.trigger === '@' ? projects : tags;
    const items = suggest(source, token.query);
    setSuggestions(items.length > 0 ? { token, items, index: 0 } : null);
  };

  const choose = (item: Named) => {
    if (!suggestions) return;
    const next = insertSuggestion(latest.current.text, suggestions.token, item.name);
    const nextLiteral = followRanges(latest.current.literal, latest.current.text, next.text);
    setSuggestions(null);
    apply(next.text, nextLiteral, next.caret);
  };

  const keepAsText = (start: number, end: number) => {
    apply(latest.current.text, addLiteral(latest.current.literal, start, end));
  };

  const clear = () => {
    latest.current = { text: '', literal: [] };
    setText('');
    setParsed(null);
    setOverrides({});
    setSuggestions(null);
    setMessage(null);
    asked.current++;
    storeDraft('', [], true);
  };

  const save = async () => {
    const { text: current, literal: ranges } = latest.current;
    if (current.trim() === '' || busy.current) return;
    busy.current = true;
    try {
      const answer = await calls.create(current, ranges, place, overrides);
      if (answer?.error) {
        setMessage(answer.error);
        return;
      }
      if (!answer?.id) return;
      if (answer.landed) {
        const { id } = answer;
        const landed = answer.landed;
        showToast(landed.message, 'info', { label: landed.action, run: () => openTaskAt(landed.route, id) });
      }
      if (latest.current.text === current) clear();
      setExample((previous) => drawExample(previous));
      onCreated?.(answer.id);
    } finally {
      busy.current = false;
    }
  };

  const onKeyDown = (e: KeyboardEvent) => {
    if (e.isComposing) return;
    const el = e.currentTarget as HTMLInputElement;
    if (suggestions) {
      if (e.key === 'ArrowDown' || e.key === 'ArrowUp') {
        e.preventDefault();
        const step = e.key === 'ArrowDown' ? 1 : -1;
        const n = suggestions.items.length;
        setSuggestions({ ...suggestions, index: (suggestions.index + step + n) % n });
        return;
      }
      if (e.key === 'Enter' || e.key === 'Tab') {
        e.preventDefault();
        choose(suggestions.items[suggestions.index]);
        return;
      }
      if (e.key === 'Escape') {
        e.preventDefault();
        e.stopPropagation();
        setSuggestions(null);
        setHiddenFor(latest.current.text);
        return;
      }
    }
    if (e.key === 'Backspace') {
      const span = spanEndingAt(spans, el.selectionStart ?? 0, el.selectionEnd ?? 0, el.value.length);
      if (span) {
        e.preventDefault();
        keepAsText(span.start, span.end);
      }
      return;
    }
    if (e.key === 'Enter') {
      e.preventDefault();
      void save();
      return;
    }
    if (e.key === 'Escape') {
      e.stopPropagation();
      if (latest.current.text !== '') {
        e.preventDefault();
        clear();
      } else {
        el.blur();
      }
    }
  };

  const onPaste = (e: ClipboardEvent) => {
    const data = e.clipboardData?.getData('text/plain') ?? '';
    const plan = planPaste(data, t('quickAdd.subtasksWord'));
    if (plan.kind === 'plain') return;
    e.preventDefault();
    if (plan.kind === 'subtasks') {
      apply(plan.text, [], plan.text.length);
      return;
    }
    calls.pasteQuestion(plan.lines.length).then(
      (q) => setPaste({ lines: plan.lines, question: q.text }),
      () => {},
    );
  };

  const placeholder = context.placeholder ?? t('quickAdd.placeholder', { example: t(`quickAdd.examples.${example}`) });
  const hasText = text.trim() !== '';
  const answer = parsed?.answer ?? null;

  return (
    <div class={`vo-quickadd${hasText ? ' has-text' : ''}`} data-testid="quick-add" data-quick-add={placeKey}>
      <div class="vo-quickadd__row">
        <span class="vo-quickadd__plus" aria-hidden="true">
          <EditorIcon name="plus" size={18} />
        </span>
        <div class="vo-quickadd__box">
          <div class="vo-quickadd__backdrop" aria-hidden="true">
            <div class="vo-quickadd__mirror" ref={backdrop}>
              {segments(text, spans).map((s) =>
                s.kind ? (
                  <mark key={s.start} class={`vo-qa-mark vo-qa-mark--${s.kind}`} data-kind={s.kind}>
                    {s.text}
                  </mark>
                ) : (
                  <span key={s.start}>{s.text}</span>
                ),
              )}
            </div>
          </div>
          <input
            ref={input}
            class="vo-quickadd__input"
            data-testid="quick-add-input"
            value={text}
            placeholder={placeholder}
            aria-label={t('quickAdd.field')}
            aria-autocomplete="list"
            aria-expanded={suggestions ? true : false}
            aria-invalid={message ? true : undefined}
            spellcheck={false}
            autoComplete="off"
            onInput={(e) => {
              const el = e.currentTarget as HTMLInputElement;
              const next = el.value;
              const before = latest.current;
              if (hiddenFor !== null && hiddenFor !== next) setHiddenFor(null);
              apply(next, followRanges(before.literal, before.text, next));
              updateSuggestions(next, el.selectionStart ?? next.length);
              syncScroll();
            }}
            onKeyDown={onKeyDown}
            onKeyUp={syncScroll}
            onScroll={syncScroll}
            onClick={(e) => {
              const el = e.currentTarget as HTMLInputElement;
              updateSuggestions(el.value, el.selectionStart ?? 0);
            }}
            onBlur={() => setSuggestions(null)}
            onPaste={onPaste}
          />
        </div>
        {hasText && (
          <button type="button" class="vo-button vo-button--primary vo-button--small vo-quickadd__add" onClick={() => void save()}>
            {t('quickAdd.add')}
          </button>
        )}
      </div>

      {suggestions && (
        <ul class="vo-quickadd__suggestions" role="listbox" aria-label={t('quickAdd.suggestions')}>
          {suggestions.items.map((item, i) => (
            <li
              key={item.id}
              role="option"
              aria-selected={i === suggestions.index}
              class={`vo-quickadd__suggestion${i === suggestions.index ? ' is-active' : ''}`}
              onMouseDown={(e) => {
                e.preventDefault();
                choose(item);
              }}
            >
              <EditorIcon name={suggestions.token.trigger === '#' || suggestions.token.trigger === '№' ? 'tag' : 'folder'} size={14} />
              <span>{item.name}</span>
            </li>
          ))}
        </ul>
      )}

      {hasText && chips.length > 0 && (
        <ul class="vo-quickadd__chips" aria-label={t('quickAdd.keepAsText')}>
          {chips.map((c) => (
            <li key={`${c.start}-${c.kind}`} class={`vo-qa-chip vo-qa-chip--${c.kind}`} data-kind={c.kind}>
              <span>{c.label}</span>
              <button
                type="button"
                class="vo-qa-chip__remove"
                title={t('quickAdd.keepAsText')}
                aria-label={`${t('quickAdd.keepAsText')}: ${c.label}`}
                onMouseDown={(e) => e.preventDefault()}
                onClick={() => keepAsText(c.start, c.end)}
              >
                <EditorIcon name="close" size={12} />
              </button>
            </li>
          ))}
        </ul>
      )}

      {message && (
        <p class="vo-quickadd__message" role="alert">
          {message}
        </p>
      )}
      {hasText && answer?.hint && <p class="vo-quickadd__hint">{answer.hint}</p>}

      {paste && (
        <div class="vo-quickadd__paste" role="alertdialog" aria-label={paste.question}>
          <span>{paste.question}</span>
          <button
            type="button"
            class="vo-button vo-button--primary vo-button--small"
            onClick={() => {
              const lines = paste.lines;
              setPaste(null);
              calls.createMany(lines, place).then(() => input.current?.focus(), () => {});
            }}
          >
            {t('quickAdd.createAll')}
          </button>
          <button
            type="button"
            class="vo-button vo-button--small"
            onClick={() => {
              const joined = paste.lines.join(' ');
              setPaste(null);
              apply(joined, [], joined.length);
              input.current?.focus();
            }}
          >
            {t('quickAdd.keepOne')}
          </button>
        </div>
      )}

      {hasText && <QuickAddForm values={answer?.values ?? null} overrides={overrides} onChange={setOverrides} />}
    </div>
  );
}

// The quick-add window: a floating entry bar summoned by Ctrl+Alt+Space. It holds no account: the
// main window sends it the projects, sections, tags and dated tasks its parser needs, and it asks
// the main window to create each task, which answers whether it did. Without an answer within
// 1.5 s the main window is taken to be closed or signed out.
import { useEffect, useLayoutEffect, useMemo, useRef, useState } from 'preact/hooks';

import type { Bridge } from '../bridge';
import { commands } from '../bridge';
import { AppContext, connectApp } from '../frame/app';
import { dragRegionPress } from '../frame/dragRegion';
import { useI18n } from '../frame/i18n';
import type { Overrides } from '../tasks/panel/calls';
import { QuickAddForm } from '../tasks/quickadd/QuickAddForm';
import type { FormProject } from '../tasks/quickadd/QuickAddForm';
import '../tasks/panel/editors.css';
import {
  ADDED_PAUSE_MS,
  PINNED_KEY,
  QUICK_CONTEXT,
  QUICK_CONTEXT_REQUEST,
  QUICK_CREATE,
  QUICK_DONE,
  QUICK_FOCUS,
  QUICK_OPEN,
  SIGN_IN_AFTER_MS,
  readPinned,
} from './protocol';
import type { QuickParse, QuickStatus } from './protocol';

interface Props {
  bridge: Bridge;
  // Inside the desktop program (or browser mode's window): events and window commands are set up.
  hosted: boolean;
}

export function QuickWindow({ bridge, hosted }: Props) {
  const { t, locale } = useI18n();
  const host = commands(bridge);
  // The form's pickers read the engine's choices and dates through the app context.
  const app = useMemo(() => connectApp(bridge, { insideHost: hosted, notesApp: false, locale }), [bridge]);
  const input = useRef<HTMLInputElement>(null);
  const card = useRef<HTMLDivElement>(null);
  const [text, setText] = useState('');
  const [parsed, setParsed] = useState<{ text: string; answer: QuickParse } | null>(null);
  const [status, setStatusState] = useState<QuickStatus>('idle');
  const [pinned, setPinned] = useState(false);
  // The explicit choices made in the form under the entry; they win over the text.
  const [overrides, setOverridesState] = useState<Overrides>({});
  const [projects, setProjects] = useState<FormProject[]>([]);
  // Read by handlers that run between renders.
  const latest = useRef({ text: '', status: 'idle' as QuickStatus, pinned: false, asked: 0, overrides: {} as Overrides });
  const timers = useRef<ReturnType<typeof setTimeout>[]>([]);

  const setStatus = (next: QuickStatus) => {
    latest.current.status = next;
    setStatusState(next);
  };
  const later = (ms: number, run: () => void) => {
    timers.current.push(setTimeout(run, ms));
  };
  const focusEntry = () => input.current?.focus();
  const setOverrides = (next: Overrides) => {
    latest.current.overrides = next;
    setOverridesState(next);
  };

  // An empty line is read too: the form shows what a task typed now would get (today).
  const parse = (value: string): Promise<QuickParse | null> =>
    bridge.call<QuickParse>('quickWindow.parse', { text: value }).catch(() => null);

  const read = (value: string) => {
    latest.current.text = value;
    setText(value);
    const n = ++latest.current.asked;
    void parse(value).then((answer) => {
      if (n === latest.current.asked && answer) setParsed({ text: value, answer });
    });
  };

  const change = (value: string) => {
    if (latest.current.status !== 'sending') setStatus('idle');
    read(value);
  };

  const clear = () => {
    read('');
    setOverrides({});
  };

  const hide = () => void host.hideQuick().catch(() => {});

  const submit = async () => {
    const value = latest.current.text;
    if (latest.current.status === 'sending' || value.trim() === '') return;
    const answer = parsed?.text === value ? parsed.answer : await parse(value);
    // The text may have changed, or another submit gone out, while it was read.
    if (!answer?.title || latest.current.text !== value || (latest.current.status as QuickStatus) === 'sending') return;
    setStatus('sending');
    void bridge.emitTo('main', QUICK_CREATE, { text: value, overrides: latest.current.overrides }).catch(() => {});
    later(SIGN_IN_AFTER_MS, () => {
      if (latest.current.status === 'sending') setStatus('signin');
    });
  };

  const togglePin = () => {
    const next = !latest.current.pinned;
    latest.current.pinned = next;
    setPinned(next);
    void bridge.call('storage.set', { key: PINNED_KEY, value: next ? '1' : '0' }).catch(() => {});
    focusEntry();
  };

  // Focus and the window's events are taken before the first paint, so a key pressed right after
  // the window appears reaches the entry.
  useLayoutEffect(() => {
    focusEntry();
    read('');
    let live = true;
    void bridge
      .call<string | null>('storage.get', { key: PINNED_KEY })
      .then((v) => {
        if (!live) return;
        latest.current.pinned = readPinned(v);
        setPinned(latest.current.pinned);
      })
      .catch(() => {});
    if (!hosted) return () => void (live = false);
    const askContext = () => void bridge.emitTo('main', QUICK_CONTEXT_REQUEST, {}).catch(() => {});
    const offs = [
      bridge.on(QUICK_OPEN, () => {
        clear();
        setStatus('idle');
        askContext();
        requestAnimationFrame(focusEntry);
      }),
      bridge.on(QUICK_FOCUS, focusEntry),
      bridge.on(QUICK_CONTEXT, (payload) => {
        const entities = (payload as { entities?: unknown } | null)?.entities;
        if (!Array.isArray(entities)) return;
        void bridge
          .call<{ projects?: FormProject[] }>('quickWindow.context', { entities })
          .then((answer) => {
            setProjects(Array.isArray(answer?.projects) ? answer.projects : []);
            // What the text means may have changed with the store.
            read(latest.current.text);
          })
          .catch(() => {});
      }),
      bridge.on(QUICK_DONE, (payload) => {
        if ((payload as { ok?: unknown } | null)?.ok !== true) return;
        setStatus('added');
        clear();
        later(ADDED_PAUSE_MS, () => {
          if (latest.current.status === 'added') setStatus('idle');
          if (latest.current.pinned) focusEntry();
          else hide();
        });
      }),
    ];
    askContext();
    const onBlur = () => {
      if (!latest.current.pinned) hide();
    };
    addEventListener('blur', onBlur);
    return () => {
      live = false;
      offs.forEach((off) => off());
      removeEventListener('blur', onBlur);
      timers.current.forEach(clearTimeout);
    };
  }, [bridge, hosted]);

  // The window's height: the full height unless pinned; pinned, it follows the card.
  useEffect(() => {
    if (!hosted) return;
    if (!pinned) {
      void host.fitQuick(null).catch(() => {});
      return;
    }
    const measure = () => {
      const el = card.current;
      if (!el) return;
      void host.fitQuick(floatingLayerOpen() ? null : Math.ceil(el.getBoundingClientRect().height) + 16).catch(() => {});
    };
    measure();
    const resize = typeof ResizeObserver === 'function' ? new ResizeObserver(measure) : null;
    if (card.current) resize?.observe(card.current);
    const nodes = new MutationObserver(measure);
    nodes.observe(document.body, { childList: true });
    addEventListener('focus', measure);
    return () => {
      resize?.disconnect();
      nodes.disconnect();
      removeEventListener('focus', measure);
    };
  }, [hosted, pinned]);

  const title = parsed?.text === text ? parsed.answer.title : '';
  const values = parsed?.answer.values ?? null;
  const canAdd = title !== '' && status !== 'sending';
  const chips = text.trim() !== '' && parsed ? parsed.answer.chips : [];

  return (
    <div class="vo-quick" ref={card} data-testid="quick-window" data-status={status} data-drag-region onMouseDown={dragRegionPress(bridge)}>
      <div class="vo-quick__row">
        <span class="vo-quick__plus" aria-hidden="true">
          +
        </span>
        <input
          ref={input}
          class="vo-quick__entry"
          data-testid="quick-entry"
          value={text}
          placeholder={t('quickAdd.placeholder', { example: t('quickAdd.examples.call') })}
          aria-label={t('quickAdd.placeholder', { example: '' })}
          spellcheck={false}
          autoComplete="off"
          onInput={(e) => change((e.currentTarget as HTMLInputElement).value)}
          onKeyDown={(e) => {
            if (e.isComposing) return;
            if (e.key === 'Enter') {
              e.preventDefault();
              void submit();
            } else if (e.key === 'Escape') {
              e.preventDefault();
              hide();
            }
          }}
        />
        <button
          type="button"
          class={`vo-quick__pin${pinned ? ' is-pinned' : ''}`}
          data-testid="quick-pin"
          aria-pressed={pinned}
          title={t(pinned ? 'quickAdd.windowUnpin' : 'quickAdd.windowPin')}
          aria-label={t(pinned ? 'quickAdd.windowUnpin' : 'quickAdd.windowPin')}
          onMouseDown={(e) => e.preventDefault()}
          onClick={togglePin}
        >
          <svg viewBox="0 0 16 16" width="14" height="14" aria-hidden="true">
            <path d="M6 1.5h4l-.6 4.2 2.6 2.3v1.2H8.6V14L8 15l-.6-1V9.2H4V8l2.6-2.3z" fill="currentColor" />
          </svg>
        </button>
      </div>
      <div class="vo-quick__status" data-testid="quick-status" aria-live="polite">
        {status === 'added' ? (
          <span class="vo-quick__added">✓ {t('quickAdd.windowAdded')}</span>
        ) : status === 'signin' ? (
          <span class="vo-quick__signin">{t('quickAdd.windowSignIn')}</span>
        ) : chips.length > 0 ? (
          <ul class="vo-quick__chips">
            {chips.map((c, i) => (
              <li key={i} class={`vo-quick__chip vo-quick__chip--${c.kind}`} data-kind={c.kind}>
                {c.label}
              </li>
            ))}
          </ul>
        ) : (
          <span class="vo-quick__hint">{t('quickAdd.windowHint')}</span>
        )}
      </div>
      <AppContext.Provider value={app}>
        <QuickAddForm values={values} overrides={overrides} onChange={setOverrides} projects={projects} />
      </AppContext.Provider>
      <div class="vo-quick__footer">
        <button type="button" class="vo-quick__button" data-testid="quick-cancel" onClick={hide}>
          {t('quickAdd.windowCancel')}
        </button>
        <button
          type="button"
          class="vo-quick__button vo-quick__button--primary"
          data-testid="quick-add"
          disabled={!canAdd}
          onClick={() => void submit()}
        >
          {t('quickAdd.windowAdd')}
        </button>
      </div>
    </div>
  );
}

// A floating layer (a menu, a picker) is any direct child of the body other than the app root,
// scripts, styles and the screen-reader announcer.
function floatingLayerOpen(): boolean {
  for (const child of Array.from(document.body.children)) {
    if (child.id === 'root' || child.id === 'vo-announcer') continue;
    if (child.tagName === 'SCRIPT' || child.tagName === 'STYLE' || child.tagName === 'LINK') continue;
    return true;
  }
  return false;
}

// The search palette: Ctrl+K (the command key on Apple systems) anywhere in the main window. The
// engine finds, ranks and groups; the palette shows the groups, moves the highlight with the arrows
// and the pointer, and opens a task in the task panel or a note on its page.
import { useEffect, useLayoutEffect, useRef, useState } from 'preact/hooks';

import { useI18n } from '../frame/i18n';
import { navigate, onNavigate } from '../frame/router';
import { TaskPanel } from '../tasks/panel';
import type { NoteHit, SearchView, TaskHit } from './api';
import { NoteIcon } from './icons';
import { useLatestLive } from './live';
import { requestOpenNote } from './openRequest';
import './notes.css';

type Hit = TaskHit | NoteHit;

// Ctrl+K or Cmd+K, without Alt and Shift, in any keyboard layout.
export function isPaletteKey(e: KeyboardEvent): boolean {
  return (e.ctrlKey || e.metaKey) && !e.altKey && !e.shiftKey && (e.code === 'KeyK' || e.key.toLowerCase() === 'k');
}

function Palette({ onClose, onOpenTask }: { onClose(): void; onOpenTask(id: string): void }) {
  const { t } = useI18n();
  const [query, setQuery] = useState('');
  const [active, setActive] = useState(0);
  const view = useLatestLive<SearchView>('search.results', { query });
  const list = useRef<HTMLDivElement>(null);
  const field = useRef<HTMLInputElement>(null);
  const hits: Hit[] = view ? view.groups.flatMap((g) => g.items) : [];
  const shown = Math.min(active, Math.max(0, hits.length - 1));

  // The field takes the keyboard as the palette appears (before the first paint, so nothing typed
  // right after the shortcut or an Esc goes elsewhere), and gives it back when the palette closes.
  useLayoutEffect(() => {
    const before = document.activeElement as HTMLElement | null;
    field.current?.focus();
    return () => before?.focus?.();
  }, []);
  useEffect(() => setActive(0), [query]);
  useEffect(() => {
    list.current?.querySelector(`[data-index="${shown}"]`)?.scrollIntoView({ block: 'nearest' });
  }, [shown, view]);

  const open = (hit: Hit) => {
    onClose();
    if (hit.type === 'task') {
      onOpenTask(hit.id);
      return;
    }
    requestOpenNote(hit.id);
    navigate(hit.projectId ? `/projects/${encodeURIComponent(hit.projectId)}` : '/notes');
  };

  const onKeyDown = (e: KeyboardEvent) => {
    if (e.key === 'Escape') {
      e.preventDefault();
      e.stopPropagation();
      onClose();
    } else if (e.key === 'ArrowDown' || e.key === 'ArrowUp') {
      e.preventDefault();
      const next = shown + (e.key === 'ArrowDown' ? 1 : -1);
      setActive(Math.max(0, Math.min(hits.length - 1, next)));
    } else if (e.key === 'Enter' && !e.isComposing) {
      e.preventDefault();
      if (hits[shown]) open(hits[shown]);
    }
  };

  let index = 0;
  return (
    <div class="vo-dialog vo-palette" data-search-palette onKeyDown={(e) => e.key === 'Escape' && onKeyDown(e)}>
      <div class="vo-dialog__backdrop" onPointerDown={onClose} />
      <div class="vo-dialog__panel vo-palette__panel" role="dialog" aria-modal="true" aria-label={t('search.title')}>
        <div class="vo-palette__field">
          <NoteIcon name="search" size={18} class="vo-palette__glass" />
          <input
            ref={field}
            class="vo-palette__input"
            type="text"
            role="combobox"
            aria-expanded="true"
            aria-controls="vo-palette-results"
            aria-activedescendant={hits.length > 0 ? `vo-palette-hit-${shown}` : undefined}
            aria-label={t('search.title')}
            placeholder={t('search.placeholder')}
            value={query}
            spellcheck={false}
            autocomplete="off"
            onInput={(e) => setQuery((e.currentTarget as HTMLInputElement).value)}
            onKeyDown={onKeyDown}
          />
          <kbd class="vo-palette__esc">{t('search.escBadge')}</kbd>
        </div>
        <div class="vo-palette__results" id="vo-palette-results" role="listbox" aria-label={t('search.results')} ref={list} data-query={view?.query ?? ''}>
          {view?.empty && <p class="vo-palette__empty" data-search-empty>{view.empty}</p>}
          {view?.groups.map((group) => (
            <section key={group.key} class="vo-palette__group" data-group={group.key}>
              <h3 class="vo-palette__group-title">{group.title}</h3>
              {group.items.map((hit) => {
                const i = index++;
                return (
                  <div
                    key={`${hit.type}:${hit.id}`}
                    id={`vo-palette-hit-${i}`}
                    role="option"
                    aria-selected={i === shown}
                    class={`vo-palette__hit${i === shown ? ' is-active' : ''}`}
                    data-index={i}
                    data-hit={hit.type}
                    data-id={hit.id}
                    onPointerMove={() => i !== shown && setActive(i)}
                    onPointerDown={(e) => e.preventDefault()}
                    onClick={() => open(hit)}
                  >
                    {hit.type === 'task' ? (
                      <>
                        <span class={`vo-palette__check${hit.done ? ' is-done' : ''}`} aria-hidden="true" />
                        <span class={`vo-palette__title${hit.done ? ' is-done' : ''}`}>{hit.title}</span>
                        {hit.project && (
                          <span class="vo-palette__project">
                            <span class="vo-dot" style={{ background: hit.project.color ? `var(--vo-color-${hit.project.color}, ${hit.project.color})` : undefined }} />
                            {hit.project.name}
                          </span>
                        )}
                      </>
                    ) : (
                      <>
                        <NoteIcon name="ring" size={14} class="vo-palette__note-mark" />
                        <span class={`vo-palette__title${hit.untitled ? ' is-untitled' : ''}`}>{hit.title}</span>
                      </>
                    )}
                  </div>
                );
              })}
            </section>
          ))}
        </div>
      </div>
    </div>
  );
}

// Mounted once by the main shell: the key, the palette and the task panel it opens.
export function SearchPalette() {
  const [open, setOpen] = useState(false);
  const [task, setTask] = useState<string | null>(null);

  useEffect(() => {
    const onKey = (e: KeyboardEvent) => {
      if (!isPaletteKey(e)) return;
      e.preventDefault();
      e.stopPropagation();
      setOpen((o) => !o);
    };
    addEventListener('keydown', onKey, true);
    return () => removeEventListener('keydown', onKey, true);
  }, []);
  // The task panel of a hit belongs to the page it was opened on.
  useEffect(() => onNavigate(() => setTask(null)), []);

  return (
    <>
      {open && <Palette onClose={() => setOpen(false)} onOpenTask={setTask} />}
      {task && <TaskPanel key={task} taskId={task} onClose={() => setTask(null)} />}
    </>
  );
}

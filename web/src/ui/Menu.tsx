// A small menu at a point or under a button: items, separators and one level of submenu. Up and
// Down move between items, Enter runs one, Esc or a click outside closes it.
import type { ComponentChildren } from 'preact';
import { createPortal } from 'preact/compat';
import { useEffect, useLayoutEffect, useRef, useState } from 'preact/hooks';

import { Icon } from './Icon';

export interface MenuItem {
  key: string;
  label: string;
  icon?: string;
  // A colour swatch instead of an icon.
  swatch?: string;
  danger?: boolean;
  checked?: boolean;
  // The key that does the same from the list ("F").
  shortcut?: string;
  disabled?: boolean;
  run?: () => void;
  items?: MenuItem[];
}

export type MenuEntry = MenuItem | 'separator';

interface Props {
  x: number;
  y: number;
  entries: MenuEntry[];
  onClose(): void;
  label?: string;
  children?: ComponentChildren;
}

export function Menu({ x, y, entries, onClose, label, children }: Props) {
  const panel = useRef<HTMLDivElement>(null);
  const [at, setAt] = useState({ left: x, top: y });
  const [open, setOpen] = useState<string | null>(null);

  // Keep the menu inside the window.
  useLayoutEffect(() => {
    const el = panel.current;
    if (!el) return;
    const r = el.getBoundingClientRect();
    const left = Math.max(8, Math.min(x, innerWidth - r.width - 8));
    const top = y + r.height > innerHeight - 8 ? Math.max(8, y - r.height) : y;
    setAt({ left, top });
    el.querySelector<HTMLElement>('[role="menuitem"]:not([disabled])')?.focus();
  }, [x, y]);

  // Passive cleanups run after the next paint, so a menu that has just closed can still hear a
  // key pressed right after: only a menu on screen answers.
  useEffect(() => {
    const shown = () => panel.current?.isConnected === true;
    const away = (e: PointerEvent) => {
      if (shown() && !panel.current!.contains(e.target as Node)) onClose();
    };
    const keys = (e: KeyboardEvent) => {
      if (e.key === 'Escape' && shown()) {
        e.stopPropagation();
        e.preventDefault();
        onClose();
      }
    };
    addEventListener('pointerdown', away, true);
    addEventListener('keydown', keys, true);
    const left = () => {
      if (shown()) onClose();
    };
    addEventListener('blur', left);
    return () => {
      removeEventListener('pointerdown', away, true);
      removeEventListener('keydown', keys, true);
      removeEventListener('blur', left);
    };
  }, [onClose]);

  const onKeyDown = (e: KeyboardEvent) => {
    const items = [...(panel.current?.querySelectorAll<HTMLElement>('[role="menuitem"]:not([disabled])') ?? [])];
    const current = items.indexOf(document.activeElement as HTMLElement);
    if (e.key === 'ArrowDown' || e.key === 'ArrowUp') {
      e.preventDefault();
      e.stopPropagation();
      const next = e.key === 'ArrowDown' ? (current + 1) % items.length : (current - 1 + items.length) % items.length;
      items[next]?.focus();
    } else if (e.key === 'ArrowRight' && current >= 0) {
      const key = items[current].dataset.key;
      if (key && entries.some((en) => en !== 'separator' && en.key === key && en.items)) setOpen(key);
    } else if (e.key === 'ArrowLeft') {
      setOpen(null);
    }
    e.stopPropagation();
  };

  const item = (entry: MenuItem) => (
    <button
      key={entry.key}
      type="button"
      role="menuitem"
      class={`vo-menu__item${entry.danger ? ' is-danger' : ''}${open === entry.key ? ' is-open' : ''}`}
      data-key={entry.key}
      disabled={entry.disabled}
      aria-haspopup={entry.items ? 'menu' : undefined}
      aria-checked={entry.checked}
      onMouseEnter={() => setOpen(entry.items ? entry.key : null)}
      onClick={() => {
        if (entry.items) {
          setOpen(open === entry.key ? null : entry.key);
          return;
        }
        onClose();
        entry.run?.();
      }}
    >
      {entry.swatch ? (
        <span class="vo-menu__swatch" style={{ background: entry.swatch }} />
      ) : (
        <span class="vo-menu__icon">{entry.icon ? <Icon name={entry.icon} size={16} /> : null}</span>
      )}
      <span class="vo-menu__label">{entry.label}</span>
      {entry.shortcut && <kbd class="vo-menu__shortcut">{entry.shortcut}</kbd>}
      {entry.checked && <Icon name="check" size={15} class="vo-menu__check" />}
      {entry.items && <Icon name="chevron" size={14} class="vo-menu__more" />}
    </button>
  );

  const sub = entries.find((e): e is MenuItem => e !== 'separator' && e.key === open && !!e.items);
  return createPortal(
    <div
      ref={panel}
      class="vo-menu"
      role="menu"
      aria-label={label}
      style={{ left: `${at.left}px`, top: `${at.top}px` }}
      onKeyDown={onKeyDown}
      onContextMenu={(e) => e.preventDefault()}
    >
      {children}
      {entries.map((entry, i) => (entry === 'separator' ? <div key={`sep-${i}`} class="vo-menu__separator" role="separator" /> : item(entry)))}
      {sub && (
        <div class="vo-menu vo-menu--sub" role="menu" aria-label={sub.label}>
          {sub.items!.map(item)}
        </div>
      )}
    </div>,
    document.body,
  );
}

// A floating panel under the control that opened it. A press outside it or Esc closes it; focus
// goes back to the opener.
import type { ComponentChildren } from 'preact';
import { useEffect, useLayoutEffect, useRef } from 'preact/hooks';

export function Popover({ onClose, children, label, align = 'start', width }: {
  onClose(): void;
  children: ComponentChildren;
  label: string;
  align?: 'start' | 'end';
  width?: number;
}) {
  const panel = useRef<HTMLDivElement>(null);

  // It never runs past the bottom of the window: what does not fit scrolls inside it.
  useLayoutEffect(() => {
    const el = panel.current;
    if (!el) return;
    const fit = () => {
      const room = window.innerHeight - el.getBoundingClientRect().top - 12;
      el.style.maxHeight = `${Math.max(160, Math.min(560, room))}px`;
    };
    fit();
    addEventListener('resize', fit);
    return () => removeEventListener('resize', fit);
  }, []);

  useEffect(() => {
    const opener = document.activeElement as HTMLElement | null;
    const el = panel.current;
    const first = el?.querySelector<HTMLElement>('[data-autofocus]') ?? el?.querySelector<HTMLElement>('input, button');
    first?.focus();
    const onDown = (e: PointerEvent) => {
      const target = e.target as Node | null;
      if (panel.current && target && !panel.current.contains(target) && !opener?.contains(target)) onClose();
    };
    document.addEventListener('pointerdown', onDown, true);
    return () => {
      document.removeEventListener('pointerdown', onDown, true);
      if (opener && document.contains(opener) && panel.current?.contains(document.activeElement)) opener.focus();
    };
  }, []);

  return (
    <div
      class={`vo-popover vo-popover--${align}`}
      role="dialog"
      aria-label={label}
      ref={panel}
      style={width ? { width: `${width}px` } : undefined}
      onKeyDown={(e) => {
        if (e.key === 'Escape') {
          e.stopPropagation();
          e.preventDefault();
          onClose();
        }
      }}
    >
      {children}
    </div>
  );
}

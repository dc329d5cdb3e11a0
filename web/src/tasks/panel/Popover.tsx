// A floating panel under the control that opened it. A press outside it or Esc closes it; focus
// goes back to the opener.
import type { ComponentChildren } from 'preact';
import { useEffect, useRef } from 'preact/hooks';

export function Popover({ onClose, children, label, align = 'start', width }: {
  onClose(): void;
  children: ComponentChildren;
  label: string;
  align?: 'start' | 'end';
  width?: number;
}) {
  const panel = useRef<HTMLDivElement>(null);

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

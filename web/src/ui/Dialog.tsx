// A modal dialog: the page behind is dimmed and inert to the keyboard (Tab stays inside), Esc and
// the close button close it, and focus returns where it was.
import type { ComponentChildren } from 'preact';
import { useEffect, useId, useLayoutEffect, useRef } from 'preact/hooks';

import { useI18n } from '../frame/i18n';
import { Icon } from './Icon';

const focusable = 'a[href], button:not([disabled]), input:not([disabled]), select:not([disabled]), textarea:not([disabled]), [tabindex]:not([tabindex="-1"])';

// A dialog that is not `dismissable` (work under way) ignores Esc and the backdrop and shows no close
// button.
export function Dialog({
  title,
  onClose,
  children,
  width = 440,
  dismissable = true,
}: {
  title: string;
  onClose(): void;
  children: ComponentChildren;
  width?: number;
  dismissable?: boolean;
}) {
  const panel = useRef<HTMLDivElement>(null);
  const titleId = useId();
  const { t } = useI18n();

  // Focus moves in as the dialog appears, before the first paint: a key pressed right away reaches it.
  useLayoutEffect(() => {
    const before = document.activeElement as HTMLElement | null;
    const el = panel.current;
    const first = el?.querySelector<HTMLElement>('[data-autofocus]') ?? el?.querySelector<HTMLElement>('input, textarea, select');
    (first ?? el)?.focus();
    return () => before?.focus?.();
  }, []);

  // A control that had the focus can go away (a step of the dialog replaced by the next), leaving the
  // focus on the page: Esc still closes the dialog on top then.
  const latestClose = useRef(onClose);
  latestClose.current = dismissable ? onClose : () => {};
  const close = latestClose.current;
  useEffect(() => {
    const onKey = (e: KeyboardEvent) => {
      if (e.key !== 'Escape' || e.defaultPrevented) return;
      const active = document.activeElement;
      if (active && active !== document.body) return;
      const dialogs = document.querySelectorAll('.vo-dialog__panel');
      if (dialogs[dialogs.length - 1] !== panel.current) return;
      e.preventDefault();
      latestClose.current();
    };
    document.addEventListener('keydown', onKey);
    return () => document.removeEventListener('keydown', onKey);
  }, []);

  const onKeyDown = (e: KeyboardEvent) => {
    if (e.key === 'Escape') {
      e.stopPropagation();
      close();
      return;
    }
    if (e.key !== 'Tab' || !panel.current) return;
    const items = [...panel.current.querySelectorAll<HTMLElement>(focusable)].filter((n) => n.offsetParent !== null);
    if (items.length === 0) return;
    const first = items[0];
    const last = items[items.length - 1];
    if (e.shiftKey && document.activeElement === first) {
      e.preventDefault();
      last.focus();
    } else if (!e.shiftKey && document.activeElement === last) {
      e.preventDefault();
      first.focus();
    }
  };

  return (
    <div class="vo-dialog" onKeyDown={onKeyDown}>
      <div class="vo-dialog__backdrop" onClick={close} />
      <div
        class="vo-dialog__panel"
        role="dialog"
        aria-modal="true"
        aria-labelledby={titleId}
        ref={panel}
        tabIndex={-1}
        style={{ maxWidth: `${width}px` }}
      >
        <header class="vo-dialog__head">
          <h2 id={titleId} class="vo-dialog__title">
            {title}
          </h2>
          {dismissable && (
            <button type="button" class="vo-icon-button" aria-label={t('settings.close')} onClick={onClose}>
              <Icon name="close" size={18} />
            </button>
          )}
        </header>
        <div class="vo-dialog__body">{children}</div>
      </div>
    </div>
  );
}

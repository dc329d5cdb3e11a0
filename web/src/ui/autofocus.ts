// `autoFocus` on an element that appears after the page has loaded. Browsers honour the autofocus
// attribute only once per document, so a field that opens later (an inline editor, the code field
// of a dialog) would otherwise leave the focus on the page, where typed letters run the list's
// shortcuts. Each element with `autoFocus` takes the focus once, when it is first attached.
import { options } from 'preact';
import type { Ref, VNode } from 'preact';

const focused = new WeakSet<Element>();

function focusOnce(el: HTMLElement): void {
  if (focused.has(el)) return;
  focused.add(el);
  // Refs are attached while the tree is committed; focus once the commit is over.
  queueMicrotask(() => {
    if (el.isConnected) el.focus();
  });
}

function assign<T>(ref: Ref<T> | null | undefined, value: T | null): void {
  if (typeof ref === 'function') ref(value);
  else if (ref) ref.current = value;
}

export function installAutoFocus(): void {
  const previous = options.vnode;
  options.vnode = (vnode: VNode) => {
    const props = vnode.props as { autoFocus?: unknown; autofocus?: unknown } | null;
    if (typeof vnode.type === 'string' && props && (props.autoFocus || props.autofocus)) {
      const own = vnode.ref as Ref<HTMLElement> | null | undefined;
      vnode.ref = (el: HTMLElement | null) => {
        assign(own, el);
        if (el) focusOnce(el);
      };
    }
    previous?.(vnode);
  };
}

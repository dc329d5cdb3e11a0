// Dragging an item of a vertical list to another place. A press that moves more than a few pixels
// starts the drag (a press inside a text field never does); the item follows the pointer and the
// drop lands where the pointer is among the other items' middles. `onDrop` gets the item's index
// and the index it ends up at.

const threshold = 4;

export function isTextField(target: EventTarget | null): boolean {
  const el = target as HTMLElement | null;
  if (!el || !el.tagName) return false;
  return el.tagName === 'INPUT' || el.tagName === 'TEXTAREA' || el.isContentEditable;
}

// The index an item dragged to `y` ends at, given the middles of the other items in order.
export function dropIndex(middles: number[], y: number): number {
  let to = 0;
  while (to < middles.length && middles[to] < y) to++;
  return to;
}

export function startReorder(e: PointerEvent, items: HTMLElement[], from: number, onDrop: (from: number, to: number) => void): void {
  if (e.button !== 0 || isTextField(e.target)) return;
  const item = items[from];
  if (!item) return;
  const startY = e.clientY;
  // Measured once a drag starts, not on every press: in a long list the measuring is what costs.
  let middles: number[] = [];
  let dragging = false;
  const move = (ev: PointerEvent) => {
    const dy = ev.clientY - startY;
    if (!dragging && Math.abs(dy) < threshold) return;
    if (!dragging) {
      dragging = true;
      middles = items.filter((_, i) => i !== from).map((el) => {
        const r = el.getBoundingClientRect();
        return r.top + r.height / 2;
      });
      item.classList.add('is-dragging');
      document.body.classList.add('vo-notes-dragging');
    }
    ev.preventDefault();
    item.style.transform = `translateY(${dy}px)`;
  };
  const end = (ev: PointerEvent) => {
    removeEventListener('pointermove', move);
    removeEventListener('pointerup', end);
    removeEventListener('pointercancel', end);
    if (!dragging) return;
    item.classList.remove('is-dragging');
    item.style.transform = '';
    document.body.classList.remove('vo-notes-dragging');
    getSelection()?.removeAllRanges();
    if (ev.type === 'pointerup') {
      const to = dropIndex(middles, ev.clientY);
      if (to !== from) onDrop(from, to);
    }
    // The click that ends a drag selects nothing; it comes at once or not at all.
    const swallow = (c: MouseEvent) => c.stopPropagation();
    addEventListener('click', swallow, { capture: true, once: true });
    setTimeout(() => removeEventListener('click', swallow, { capture: true }), 0);
  };
  addEventListener('pointermove', move);
  addEventListener('pointerup', end);
  addEventListener('pointercancel', end);
}

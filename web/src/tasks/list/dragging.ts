// Dragging rows with the pointer: within one list to reorder it, or into another list of the same
// group (the sections of one project) to move the row there. Lists register what they hold; a drag
// starts after the pointer has moved a few pixels with the button held, so clicks stay clicks.
import { dropTarget, gapAt, rowAtY } from './drag';

export interface DragList {
  key: string;
  // Lists of one group take rows from each other; null takes only its own.
  group: string | null;
  ids: string[];
  draggable: boolean;
  // Why dragging is off, shown when the user tries.
  dragHint: string | null;
  reorder(ids: string[], from: number, to: number): void;
  // A row of another list of the group dropped here, into `gap` (0..ids.length) of this list.
  receive?(id: string, fromList: string, gap: number): void;
}

const lists = new Map<string, DragList>();

export function registerList(list: DragList): () => void {
  lists.set(list.key, list);
  return () => {
    if (lists.get(list.key) === list) lists.delete(list.key);
  };
}

const threshold = 5;
let clickBlockedUntil = 0;

// Where the row `id` is in the list `listKey` now (-1 when it is not there). Read at the press, so
// rows need not be drawn again when rows before them come and go.
export function listIndexOf(listKey: string, id: string): number {
  return lists.get(listKey)?.ids.indexOf(id) ?? -1;
}

// True right after a drag ended: the click that the browser sends with the release is not a click.
export function dragJustEnded(): boolean {
  return performance.now() < clickBlockedUntil;
}

interface Target {
  list: DragList;
  element: HTMLElement;
  // The gap in the list's own indices.
  gap: number;
  // The same gap among the items other than the dragged one, as they are laid out.
  shownGap: number;
}

function itemsOf(listEl: HTMLElement): HTMLElement[] {
  return [...listEl.querySelectorAll<HTMLElement>(':scope > [data-drag-item]')];
}

function targetAt(x: number, y: number, source: DragList): Target | null {
  for (const el of document.elementsFromPoint(x, y)) {
    const listEl = (el as HTMLElement).closest<HTMLElement>('[data-drag-list]');
    if (!listEl) continue;
    const list = lists.get(listEl.dataset.dragList ?? '');
    if (!list) continue;
    if (list !== source && (source.group === null || list.group !== source.group)) return null;
    const items = itemsOf(listEl).filter((item) => !item.classList.contains('is-dragging'));
    const rects = items.map((item) => {
      const r = item.getBoundingClientRect();
      return { top: r.top, height: r.height };
    });
    const at = rowAtY(y, rects);
    if (!at) return { list, element: listEl, gap: 0, shownGap: 0 };
    // Items exclude the dragged one; map the gap back to the full list's indices.
    const shownGap = gapAt(at.index, at.lowerHalf);
    let gap = shownGap;
    if (list === source) {
      const dragged = itemsOf(listEl).findIndex((item) => item.classList.contains('is-dragging'));
      if (dragged >= 0 && gap > dragged) gap += 1;
    }
    return { list, element: listEl, gap, shownGap };
  }
  return null;
}

// Starts watching a press on a row of `listKey` at `index`. `showHint` tells the user why the list
// cannot be reordered when they try.
export function pressRow(event: PointerEvent, listKey: string, index: number, rowEl: HTMLElement, showHint: (text: string) => void): void {
  if (event.button !== 0 || event.ctrlKey || event.metaKey || event.shiftKey) return;
  const source = lists.get(listKey);
  if (!source) return;
  const startX = event.clientX;
  const startY = event.clientY;
  let dragging = false;
  let hinted = false;
  let indicator: HTMLElement | null = null;
  let target: Target | null = null;

  const place = (t: Target | null) => {
    target = t;
    if (!t) {
      indicator?.remove();
      indicator = null;
      return;
    }
    if (!indicator) {
      indicator = document.createElement('div');
      indicator.className = 'vo-drop-line';
      document.body.append(indicator);
    }
    const items = itemsOf(t.element).filter((item) => !item.classList.contains('is-dragging'));
    const listRect = t.element.getBoundingClientRect();
    let y: number;
    if (items.length === 0) y = listRect.top + 4;
    else if (t.shownGap >= items.length) y = items[items.length - 1].getBoundingClientRect().bottom;
    else y = items[t.shownGap].getBoundingClientRect().top;
    indicator.style.top = `${Math.round(y - 1)}px`;
    indicator.style.left = `${Math.round(listRect.left)}px`;
    indicator.style.width = `${Math.round(listRect.width)}px`;
  };

  const move = (e: PointerEvent) => {
    const dx = e.clientX - startX;
    const dy = e.clientY - startY;
    if (!dragging) {
      if (Math.abs(dx) < threshold && Math.abs(dy) < threshold) return;
      if (!source.draggable) {
        if (!hinted && source.dragHint) showHint(source.dragHint);
        hinted = true;
        // No drag here: the pointer must not select the page's text on its way either.
        e.preventDefault();
        getSelection()?.removeAllRanges();
        return;
      }
      dragging = true;
      rowEl.classList.add('is-dragging');
      document.body.classList.add('vo-is-dragging');
    }
    e.preventDefault();
    rowEl.style.transform = `translate(${dx}px, ${dy}px)`;
    place(targetAt(e.clientX, e.clientY, source));
  };

  const finish = (e: PointerEvent, cancelled: boolean) => {
    removeEventListener('pointermove', move, true);
    removeEventListener('pointerup', up, true);
    removeEventListener('pointercancel', cancel, true);
    removeEventListener('keydown', escape, true);
    if (hinted) getSelection()?.removeAllRanges();
    if (!dragging) return;
    clickBlockedUntil = performance.now() + 250;
    // The target is read while the rows are still laid out as the drop line showed them: once the
    // dragged row is back in place, the gaps under the pointer are not the ones the user saw.
    const t = cancelled ? null : (targetAt(e.clientX, e.clientY, source) ?? target);
    rowEl.classList.remove('is-dragging');
    rowEl.style.transform = '';
    document.body.classList.remove('vo-is-dragging');
    // The pointer was held down over text: whatever the browser selected meanwhile is not wanted.
    getSelection()?.removeAllRanges();
    place(null);
    if (!t) return;
    const id = source.ids[index];
    if (id === undefined) return;
    if (t.list === source) {
      const to = dropTarget(index, t.gap, source.ids.length);
      if (to !== null) source.reorder(source.ids, index, to);
    } else {
      t.list.receive?.(id, source.key, t.gap);
    }
  };
  const up = (e: PointerEvent) => finish(e, false);
  const cancel = (e: PointerEvent) => finish(e, true);
  const escape = (e: KeyboardEvent) => {
    if (e.key !== 'Escape' || !dragging) return;
    e.stopPropagation();
    finish(new PointerEvent('pointercancel'), true);
  };
  addEventListener('pointermove', move, true);
  addEventListener('pointerup', up, true);
  addEventListener('pointercancel', cancel, true);
  addEventListener('keydown', escape, true);
}

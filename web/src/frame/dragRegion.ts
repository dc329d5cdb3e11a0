// The small windows draw their own frame: a press of the primary button on their card, outside its
// controls, asks the host to move the window with the pointer until the button comes up.
import type { Bridge } from '../bridge';
import { commands } from '../bridge';

// What stays a control inside a drag region.
const CONTROLS = 'input, textarea, select, button, a, label, [contenteditable], [role="button"], [data-no-drag]';

export function dragRegionPress(bridge: Bridge): (e: MouseEvent) => void {
  const host = commands(bridge);
  return (e) => {
    if (e.button !== 0 || e.detail > 1) return;
    const target = e.target as Element | null;
    if (!target || target.closest(CONTROLS)) return;
    // Keeps the entry's focus and the text from being selected while the window moves.
    e.preventDefault();
    void host.startDragging().catch(() => {});
  };
}

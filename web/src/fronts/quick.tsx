// The quick-add window's front. Its field and events come with the quick-add window itself; until
// then it says which window it is.
import { render } from 'preact';

import type { Bridge } from '../bridge';
import { painted } from '../frame/painted';
import { WindowFront } from '../frame/windows';
import '../frame/windows.css';

export function mountQuickWindow(root: HTMLElement, b: Bridge): void {
  render(<WindowFront bridge={b} mode="quick-add" notesApp={false} />, root);
  painted(b);
}

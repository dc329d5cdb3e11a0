// A text window's front, loaded only by text windows; until the editor arrives it says which
// window it is.
import { render } from 'preact';

import type { Bridge } from '../bridge';
import { painted } from '../frame/painted';
import { WindowFront } from '../frame/windows';
import '../frame/windows.css';

export function mountTextWindow(root: HTMLElement, b: Bridge): void {
  render(<WindowFront bridge={b} mode="text-file" notesApp={false} />, root);
  painted(b);
}

// The mini focus-timer window's front; until the timer arrives it says which window it is.
import { render } from 'preact';

import type { Bridge } from '../bridge';
import { painted } from '../frame/painted';
import { WindowFront } from '../frame/windows';
import '../frame/windows.css';

export function mountMiniTimer(root: HTMLElement, b: Bridge): void {
  render(<WindowFront bridge={b} mode="mini-timer" notesApp={false} />, root);
  painted(b);
}

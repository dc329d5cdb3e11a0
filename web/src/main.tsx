// The boot page: every window loads it with a query word naming its role and mounts that front.
import { render } from 'preact';

import { bridge } from './bridge';
import { commands } from './bridge';
import { notesAppMode, windowMode } from './frame/mode';
import { WindowFront } from './frame/windows';
import './frame/windows.css';

const root = document.getElementById('root');
if (!root) throw new Error('Missing #root element');

const query = location.search;
const b = bridge();
// A handle for the developer console and the end-to-end tests; pages use the import.
(window as unknown as { vorselBridge: typeof b }).vorselBridge = b;

render(<WindowFront bridge={b} mode={windowMode(query)} notesApp={notesAppMode(query)} />, root);

// Tell the host once the first frame with content has been painted.
requestAnimationFrame(() =>
  requestAnimationFrame(() => {
    commands(b)
      .pagePainted()
      .catch(() => {});
  }),
);

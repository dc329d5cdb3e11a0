import { render } from 'preact';
import { useState } from 'preact/hooks';
import { afterEach, describe, expect, it } from 'vitest';

import { Menu } from './Menu';

function Host() {
  const [open, setOpen] = useState(true);
  return open ? <Menu x={10} y={10} onClose={() => setOpen(false)} entries={[{ key: 'a', label: 'A' }]} /> : <p>closed</p>;
}

const escape = () => {
  const e = new KeyboardEvent('keydown', { key: 'Escape', bubbles: true, cancelable: true });
  document.body.dispatchEvent(e);
  return e;
};
const settle = () => new Promise((done) => setTimeout(done, 0));

describe('Menu', () => {
  const root = document.createElement('div');
  afterEach(() => render(null, root));

  it('leaves a key pressed right after it closed to the page, before its cleanup has run', async () => {
    document.body.append(root);
    let outer = 0;
    const page = (e: KeyboardEvent) => {
      if (e.key === 'Escape' && !e.defaultPrevented) outer++;
    };
    addEventListener('keydown', page);
    render(<Host />, root);
    await settle();
    expect(document.querySelector('[role="menu"]')).not.toBeNull();

    expect(escape().defaultPrevented).toBe(true);
    await Promise.resolve();
    expect(document.querySelector('[role="menu"]')).toBeNull();
    expect(outer).toBe(0);

    // The second Esc comes before the next paint: the page must hear it.
    const second = escape();
    expect(second.defaultPrevented).toBe(false);
    expect(outer).toBe(1);
    removeEventListener('keydown', page);
  });
});

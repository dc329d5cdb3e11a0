// The desktop program on a small screen under Xvfb: the main window opens inside the screen, and
// start-up leaves no GLib warnings about web views in the log.
import { after, before, describe, it } from 'node:test';
import assert from 'node:assert/strict';
import { join } from 'node:path';

import { connectControl } from './lib/control.mjs';
import { launch, scratch, waitFor, waitForFile } from './lib/vorsel.mjs';
import { startXvfb } from './lib/xvfb.mjs';

describe('desktop window on an 800-pixel screen', () => {
  let xvfb, box, app, control;

  before(async () => {
    xvfb = await startXvfb({ width: 1280, height: 800 });
    box = scratch('small-screen');
    const env = {
      ...box.env,
      DISPLAY: xvfb.display,
      VORSEL_CONTROL_SOCKET: join(box.dir, 'control.sock'),
      GDK_BACKEND: 'x11',
      NO_AT_BRIDGE: '1',
    };
    // The service inside the program, as a first start has it.
    app = launch([], { env, cwd: box.dir });
    await waitForFile(env.VORSEL_CONTROL_SOCKET, 30000);
    control = await connectControl(env.VORSEL_CONTROL_SOCKET);
    await waitFor('the main page', async () => (await control.request({ op: 'state' })).windows.main?.paintedAt, { timeoutMs: 30000 });
  });

  after(async () => {
    control?.close();
    await app?.stop();
    xvfb?.stop();
    box?.remove();
  });

  it('opens the main window within the screen and logs no web-view assertion', async () => {
    const main = (await control.request({ op: 'state' })).windows.main;
    assert.equal(main.visible, true);
    assert.ok(main.width <= 1280 && main.height <= 800, `${main.width} × ${main.height}`);
    assert.ok(main.x >= 0 && main.y >= 0 && main.x + main.width <= 1280 && main.y + main.height <= 800, JSON.stringify(main));
    // Let the first events of the session reach the window.
    await new Promise((r) => setTimeout(r, 1500));
    assert.doesNotMatch(app.out.stderr, /CRITICAL|WEBKIT_IS_WEB_VIEW/);
  });
});

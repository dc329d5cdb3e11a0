// The desktop program under Xvfb with a scratch home: the autostart entry written by the first start,
// switched off and on from the page and not brought back by a restart; the app icon variants on the
// windows and on the user's desktop entries that start the program.
import { after, before, describe, it } from 'node:test';
import assert from 'node:assert/strict';
import { existsSync, mkdirSync, readFileSync, writeFileSync } from 'node:fs';
import { join } from 'node:path';

import { connectControl } from './lib/control.mjs';
import { launch, program, scratch, waitFor, waitForFile } from './lib/vorsel.mjs';
import { startXvfb } from './lib/xvfb.mjs';

// Which of red, green and blue leads in a "#RRGGBB" colour.
function lead(hex) {
  const [r, g, b] = [1, 3, 5].map((i) => parseInt(hex.slice(i, i + 2), 16));
  return r >= g && r >= b ? 'red' : g >= b ? 'green' : 'blue';
}

describe('desktop integration', () => {
  let xvfb, box, env, app, control;
  const entry = () => join(box.dir, 'config', 'autostart', 'vorsel.desktop');
  const marker = () => join(box.dir, 'config', 'app.vorsel.desktop', 'autostart-initialized');
  const menuEntry = () => join(box.dir, 'data', 'applications', 'vorsel.desktop');

  async function start() {
    app = launch([], { env });
    await waitForFile(env.VORSEL_CONTROL_SOCKET);
    control = await waitFor('the control socket', () => connectControl(env.VORSEL_CONTROL_SOCKET).catch(() => null));
    await waitFor('the main page', async () => (await control.request({ op: 'state' })).windows.main?.paintedAt);
  }
  async function stop() {
    control?.close();
    await app?.stop();
  }
  const state = async () => (await control.request({ op: 'state' })).windows;
  const call = async (cmd, args = {}) => {
    const answer = await control.request({ op: 'call', window: 'main', message: { id: 1, cmd, args } });
    assert.ok(answer.result?.ok, JSON.stringify(answer));
    return answer.result.result;
  };

  before(async () => {
    xvfb = await startXvfb();
    box = scratch('integration');
    env = {
      ...box.env,
      XDG_DATA_HOME: join(box.dir, 'data'),
      DISPLAY: xvfb.display,
      VORSEL_CONTROL_SOCKET: join(box.dir, 'control.sock'),
      VORSEL_SERVICE_ORIGIN: 'http://127.0.0.1:9',
      GDK_BACKEND: 'x11',
      NO_AT_BRIDGE: '1',
    };
    // A menu entry of the program, as an install would leave it.
    mkdirSync(join(box.dir, 'data', 'applications'), { recursive: true });
    writeFileSync(menuEntry(), `[Desktop Entry]\nType=Application\nName=Vorsel\nExec=${program} %F\nIcon=vorsel\n`);
    await start();
  });

  after(async () => {
    await stop();
    xvfb?.stop();
    box?.remove();
  });

  it('starts with the session from the first start on, until the user switches it off', async () => {
    assert.ok(existsSync(marker()));
    const text = readFileSync(entry(), 'utf8');
    assert.match(text, /^\[Desktop Entry\]$/m);
    assert.match(text, new RegExp(`^Exec=${program.replace(/[.*+?^${}()|[\]\\/]/g, '\\$&')} --autostart$`, 'm'));
    assert.equal(await call('autostart_is_enabled'), true);

    await call('autostart_disable');
    assert.equal(existsSync(entry()), false);
    assert.equal(await call('autostart_is_enabled'), false);
    await call('autostart_enable');
    assert.ok(existsSync(entry()));
    await call('autostart_disable');

    // The next start leaves the choice alone.
    await stop();
    await start();
    assert.equal(existsSync(entry()), false);
    assert.equal(await call('autostart_is_enabled'), false);
  });

  it('puts the chosen icon on the windows and on the entries that start the program', async () => {
    const first = (await state()).main.icon;
    assert.equal(lead(first), 'green');
    await call('new_text_window').catch(() => {});
    await call('set_app_icon', { name: 'ocean' });
    const ocean = await state();
    assert.equal(lead(ocean.main.icon), 'blue');
    // The notepad's windows keep theirs.
    for (const [label, w] of Object.entries(ocean)) if (label === 'notes' || label.startsWith('txt-')) assert.notEqual(w.icon, ocean.main.icon);

    const icon = join(box.dir, 'config', 'app.vorsel.desktop', 'icon-ocean.png');
    assert.ok(readFileSync(icon).subarray(1, 4).toString() === 'PNG');
    await waitFor('the menu entry icon', () => readFileSync(menuEntry(), 'utf8').includes(`Icon=${icon}\n`));
    assert.match(readFileSync(menuEntry(), 'utf8'), /^Exec=.* %F$/m);

    await call('set_app_icon', { name: 'sunset' });
    assert.equal(lead((await state()).main.icon), 'red');
    await call('set_app_icon', { name: 'default' });
    assert.equal((await state()).main.icon, first);
    // The default leaves the entries with the last variant's icon.
    await new Promise((r) => setTimeout(r, 300));
    assert.match(readFileSync(menuEntry(), 'utf8'), /Icon=.*icon-sunset\.png/);
  });
});

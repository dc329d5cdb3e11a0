// The quick-add and mini-timer windows, the global shortcuts and the tray, with the real program
// under Xvfb on a private session bus. The tray registers with a StatusNotifierWatcher the test
// starts on that bus; its menu is read and its items activated over D-Bus (com.canonical.dbusmenu).
// The shortcuts are real key events sent through XTest. A task typed in the quick-add window lands
// in the signed-in main window and on a second device; the mini timer stands in for the main window
// while the timer runs; the tray brings the main window back and ends the program, but not while a
// text window holds unsaved changes.
import { after, before, describe, it } from 'node:test';
import assert from 'node:assert/strict';
import { execFileSync, spawn } from 'node:child_process';
import { existsSync, mkdirSync, readFileSync, writeFileSync } from 'node:fs';
import { join } from 'node:path';

import { openDevice, signIn, startDevice, startServer } from './lib/accounts.mjs';
import { startBrowser } from './lib/browser.mjs';
import { connectControl } from './lib/control.mjs';
import { screenshotDir } from './lib/screens.mjs';
import { build, launch, scratch, stopProcess, waitFor, waitForFile } from './lib/vorsel.mjs';
import { startXvfb } from './lib/xvfb.mjs';

// A session bus that starts no services by itself, with one of the tests' own tools (the tray
// watcher, the shortcut portal) as its only service.
async function startTestBus(dir, tool = 'tray-watcher') {
  const config = join(dir, 'session-bus.conf');
  writeFileSync(
    config,
    [
      '<!DOCTYPE busconfig PUBLIC "-//freedesktop//DTD D-Bus Bus Configuration 1.0//EN" "http://www.freedesktop.org/standards/dbus/1.0/busconfig.dtd">',
      '<busconfig>',
      '  <type>session</type>',
      '  <listen>unix:tmpdir=/tmp</listen>',
      '  <auth>EXTERNAL</auth>',
      '  <policy context="default"><allow send_destination="*" eavesdrop="true"/><allow eavesdrop="true"/><allow own="*"/></policy>',
      '</busconfig>',
      '',
    ].join('\n'),
  );
  const watcher = join(build, 'desktop', tool);
  const child = spawn('dbus-run-session', [`--config-file=${config}`, '--', 'sh', '-c', `echo "bus=$DBUS_SESSION_BUS_ADDRESS"; echo "pid=$$"; exec "${watcher}"`], {
    stdio: ['ignore', 'pipe', 'pipe'],
  });
  let out = '';
  child.stdout.setEncoding('utf8').on('data', (d) => (out += d));
  const exited = new Promise((res) => child.on('exit', res));
  const bus = await waitFor('the private bus', () => out.match(/bus=(\S+)/)?.[1]);
  const pid = Number(await waitFor('the watcher', () => out.match(/pid=(\d+)/)?.[1]));
  await waitFor('the watcher on the bus', () => out.includes('watching'));
  const env = { ...process.env, DBUS_SESSION_BUS_ADDRESS: bus };
  const gdbus = (...args) => execFileSync('gdbus', ['call', '--session', ...args], { env, encoding: 'utf8', timeout: 10000 });
  return {
    bus,
    // The newest item that registered: its bus name and object path.
    item: () => {
      const all = [...out.matchAll(/^item (\S+) (\S+)$/gm)];
      return all.length ? { name: all.at(-1)[1], path: all.at(-1)[2] } : null;
    },
    gdbus,
    out: () => out,
    stop: () => stopProcess(pid, exited, child.pid),
  };
}

describe('quick-add and mini-timer windows, shortcuts and tray', () => {
  let xvfb, box, service, tray, app, control, env, device, browser;

  const state = () => control.request({ op: 'state' });
  const win = async (label) => (await state()).windows[label];
  const run = async (window, script) => {
    const answer = await control.request({ op: 'eval', window, script });
    assert.ok(!answer.error, answer.error);
    return answer.result;
  };
  const x = () => ({ env: { ...process.env, DISPLAY: xvfb.display } });
  const keys = (...combos) => execFileSync('xdotool', ['key', '--delay', '40', ...combos], x());
  const type = (text) => execFileSync('xdotool', ['type', '--delay', '30', text], x());
  const focus = async (label) => {
    execFileSync('xdotool', ['windowfocus', '--sync', String((await win(label)).xid)], x());
    await waitFor(`${label} focused`, async () => (await win(label)).focused);
  };
  // Focus on the root window follows the pointer, so the pointer leaves the program's windows.
  const focusNothing = () => {
    const root = execFileSync('xwininfo', ['-root'], x()).toString().match(/Window id: (0x[0-9a-f]+)/)[1];
    execFileSync('xdotool', ['mousemove', '0', '0'], x());
    execFileSync('xdotool', ['windowfocus', root], x());
  };
  const shoot = async (label, name) => {
    mkdirSync(screenshotDir, { recursive: true });
    await run(label, `await new Promise((r) => requestAnimationFrame(() => requestAnimationFrame(r))); return true;`);
    await new Promise((r) => setTimeout(r, 400));
    execFileSync('import', ['-window', String((await win(label)).xid), join(screenshotDir, `${name}.png`)], x());
  };

  // The tray's menu as the desktop reads it: the item ids and labels of its top level.
  const menuPath = () => {
    const { name, path } = tray.item();
    const answer = tray.gdbus('--dest', name, '--object-path', path, '--method', 'org.freedesktop.DBus.Properties.Get', 'org.kde.StatusNotifierItem', 'Menu');
    return { name, menu: answer.match(/objectpath '([^']+)'/)[1] };
  };
  const menuItems = () => {
    const { name, menu } = menuPath();
    const layout = tray.gdbus('--dest', name, '--object-path', menu, '--method', 'com.canonical.dbusmenu.GetLayout', '--', '0', '-1', '[]');
    return [...layout.matchAll(/\((\d+), \{[^}]*'label': <'([^']*)'>/g)].map((m) => ({ id: Number(m[1]), label: m[2] }));
  };
  // The menu's items in order: 0 opens, 1 quits (their texts follow the page's language).
  const activate = (index) => {
    const { name, menu } = menuPath();
    const item = menuItems()[index];
    assert.ok(item, `no menu item ${index} in ${JSON.stringify(menuItems())}`);
    tray.gdbus('--dest', name, '--object-path', menu, '--method', 'com.canonical.dbusmenu.Event', String(item.id), 'clicked', '<0>', '0');
  };
  // Counts the events a window's page hears from now on.
  const countEvents = (label, events) =>
    run(label, `window.__heard = {}; for (const e of ${JSON.stringify(events)}) { window.__heard[e] = 0; window.vorselBridge.on(e, () => window.__heard[e]++); } return true;`);
  const heard = (label) => run(label, `return window.__heard`);
  const quickStatus = () => run('quick', `return document.querySelector('[data-testid=quick-window]')?.dataset.status ?? null`);

  before(async () => {
    xvfb = await startXvfb();
    box = scratch('small-windows');
    service = await startServer(box.dir);
    tray = await startTestBus(box.dir);
    env = {
      ...box.env,
      DISPLAY: xvfb.display,
      DBUS_SESSION_BUS_ADDRESS: tray.bus,
      VORSEL_CONTROL_SOCKET: join(box.dir, 'control.sock'),
      VORSEL_SERVICE_ORIGIN: service.origin,
      GDK_BACKEND: 'x11',
      NO_AT_BRIDGE: '1',
    };
    mkdirSync(join(box.env.XDG_CONFIG_HOME, 'app.vorsel.desktop'), { recursive: true });
    writeFileSync(join(box.env.XDG_CONFIG_HOME, 'app.vorsel.desktop', 'local-storage.json'), JSON.stringify({ 'vorsel:locale': 'ru' }));
    writeFileSync(join(box.dir, 'draft.txt'), 'черновик');
    app = launch([], { env, cwd: box.dir });
    await waitForFile(env.VORSEL_CONTROL_SOCKET, 60000);
    control = await connectControl(env.VORSEL_CONTROL_SOCKET);
    await waitFor('the main page', async () => (await win('main'))?.paintedAt, { timeoutMs: 60000 });
    const codeless = await run(
      'main',
      `const a = await window.vorselBridge.call('auth.signUpStart', { email: 'quick@example.com', name: 'Quick',
         username: 'quick', password: 'correct horse battery', consent: true });
       return a.codeless;`,
    );
    assert.equal(codeless, true);
    await run('main', `setTimeout(() => { location.href = 'vorsel://app/today'; }, 0); return true;`);
    await waitFor('the Today page', () => run('main', `return !!document.querySelector('main[data-page="today"]:not([aria-busy])')`), { timeoutMs: 30000 });
  });

  after(async () => {
    await browser?.close();
    await device?.stop();
    control?.close();
    await app?.stop();
    await tray?.stop();
    await service?.stop();
    xvfb?.stop();
    box?.remove();
  });

  it('puts its icon in the tray with the open and quit items in the interface language', async () => {
    await waitFor('the tray item', () => tray.item());
    const { name, path } = tray.item();
    const title = tray.gdbus('--dest', name, '--object-path', path, '--method', 'org.freedesktop.DBus.Properties.Get', 'org.kde.StatusNotifierItem', 'Title');
    assert.match(title, /'Vorsel'/);
    await waitFor('the labels', () => menuItems().length === 2);
    assert.deepEqual(menuItems().map((i) => i.label), ['Открыть Vorsel', 'Выйти']);
    await run('main', `await window.vorselBridge.call('set_tray_labels', { open: 'Open Vorsel', quit: 'Quit' }); return true;`);
    await waitFor('English labels', () => menuItems()[0]?.label === 'Open Vorsel');
    assert.deepEqual(menuItems().map((i) => i.label), ['Open Vorsel', 'Quit']);
  });

  it('shows, hides and shows the quick-add window with Ctrl+Alt+Space, centred under the pointer', async () => {
    assert.deepEqual((await control.request({ op: 'close', window: 'main' })).ok, true);
    await waitFor('main hidden', async () => !(await win('main')).visible);
    keys('ctrl+alt+space');
    await waitFor('the quick window shown and focused', async () => (await win('quick'))?.visible && (await win('quick')).focused, { timeoutMs: 30000 });
    await waitFor('its page', async () => (await win('quick')).paintedAt, { timeoutMs: 30000 });
    const first = await win('quick');
    // 700 wide, centred across the 1600-pixel screen; its top where a 210-high bar is centred.
    assert.deepEqual([first.x, first.y, first.width], [(1600 - 700) / 2, Math.floor((1000 - 210) / 2), 700]);
    await waitFor('the entry focused', () => run('quick', `return document.activeElement?.dataset.testid === 'quick-entry'`));
    await countEvents('quick', ['vorsel://quick-open', 'vorsel://quick-focus']);

    keys('ctrl+alt+space');
    await waitFor('the quick window hidden', async () => !(await win('quick')).visible);
    keys('ctrl+alt+space');
    await waitFor('shown again', async () => (await win('quick')).visible && (await win('quick')).focused);
    await waitFor('quick-open heard', async () => (await heard('quick'))['vorsel://quick-open'] === 1);
    assert.equal((await heard('quick'))['vorsel://quick-focus'], 0);
  });

  it('focuses a quick-add window left behind another one instead of hiding it; Ctrl+Alt+L brings main', async () => {
    // Pinned, it stays open when another window takes the focus.
    await run('quick', `document.querySelector('[data-testid=quick-pin]').click(); return true;`);
    keys('ctrl+alt+l');
    await waitFor('main shown and focused', async () => (await win('main')).visible && (await win('main')).focused);
    assert.equal((await win('quick')).visible, true);
    keys('ctrl+alt+space');
    await waitFor('the quick window focused', async () => (await win('quick')).focused);
    assert.equal((await win('quick')).visible, true);
    await waitFor('quick-focus heard', async () => (await heard('quick'))['vorsel://quick-focus'] === 1);
    assert.equal((await heard('quick'))['vorsel://quick-open'], 1);
    await run('quick', `document.querySelector('[data-testid=quick-pin]').click(); return true;`);
    await waitFor('unpinned', () => run('quick', `return document.querySelector('[data-testid=quick-pin]').getAttribute('aria-pressed') === 'false'`));
  });

  it('adds a typed task to the main window and the account, then goes away', async () => {
    await focus('quick');
    // A day named outright: a time alone means tomorrow once it has passed today.
    type('позвонить Ивану сегодня !!');
    await waitFor('the chips', () => run('quick', `return [...document.querySelectorAll('.vo-quick__chip')].map((c) => c.textContent).join(' ')`));
    assert.equal(
      await run('quick', `return [...document.querySelectorAll('.vo-quick__chip')].map((c) => c.textContent).join(' ')`),
      'Сегодня !!',
    );
    // The form under the entry starts from what the text says; a choice made there wins over it.
    const priority = `document.querySelector('[data-testid=quick-window] select[aria-label="Приоритет"]')`;
    assert.equal(await run('quick', `return ${priority}.value`), '2');
    await run('quick', `const s = ${priority}; s.value = '1'; s.dispatchEvent(new Event('change', { bubbles: true })); return true;`);
    await shoot('quick', 'quick-add-window-ru');

    // The card moves the window: pressed outside its controls and dragged.
    const before = await win('quick');
    const plus = await run('quick', `const r = document.querySelector('.vo-quick__plus').getBoundingClientRect(); return [r.x + r.width / 2, r.y + r.height / 2]`);
    const [px, py] = [Math.round(before.x + plus[0]), Math.round(before.y + plus[1])];
    execFileSync('xdotool', ['mousemove', String(px), String(py), 'mousedown', '1'], x());
    for (let step = 1; step <= 4; step++) {
      await new Promise((r) => setTimeout(r, 60));
      execFileSync('xdotool', ['mousemove', String(px + 15 * step), String(py + 10 * step)], x());
    }
    execFileSync('xdotool', ['mouseup', '1'], x());
    await waitFor('the window moved with the pointer', async () => (await win('quick')).x === before.x + 60 && (await win('quick')).y === before.y + 40);
    const placeFile = join(box.env.XDG_CONFIG_HOME, 'app.vorsel.desktop', 'quick-position');
    await waitFor('its place kept', () => existsSync(placeFile) && readFileSync(placeFile, 'utf8').trim() === `${before.x + 60} ${before.y + 40}`);
    await focus('quick');
    keys('Return');
    await waitFor('added', async () => (await quickStatus()) === 'added');
    await waitFor('the quick window hidden', async () => !(await win('quick')).visible);
    try {
      await waitFor('the task on Today', () => run('main', `return document.querySelector('main[data-page="today"]')?.textContent.includes('позвонить Ивану')`));
    } catch (e) {
      // What the main window shows instead, and what the account holds.
      console.log(await run('main', `return location.href + ' | ' + document.querySelector('main')?.textContent.slice(0, 300)`));
      console.log(JSON.stringify(await run('main', `return new Promise((done) => { const off = window.vorselBridge.watch('search.results', { query: 'Ивану' }, (v) => { setTimeout(() => off()); done(v); }); })`)));
      throw e;
    }
    assert.equal(
      await run('main', `return [...document.querySelectorAll('main[data-page="today"] li')].find((r) => r.textContent.includes('позвонить Ивану'))?.querySelector('.vo-check-circle--p1') !== null`),
      true,
      'the priority chosen in the form, not the one typed',
    );

    device = await startDevice('small-windows-b', service.origin);
    browser = await startBrowser();
    const page = await openDevice(browser.context, device);
    await signIn(page, { email: 'quick@example.com' });
    await page.locator('main[data-page="today"]', { hasText: 'позвонить Ивану' }).waitFor({ timeout: 30000 });
  });

  it('shows the mini timer while the timer runs and the main window is not in front; its toggle pauses', async () => {
    await focus('main');
    await run('main', `document.querySelector('.vo-nav__item[href="/timer"]').click(); return true;`);
    await waitFor('the timer page', () => run('main', `return !!document.querySelector('.vo-timer[data-page="timer"] [data-toggle]')`));
    await run('main', `document.querySelector('.vo-timer [data-toggle]').click(); return true;`);
    await waitFor('running', () => run('main', `return document.querySelector('.vo-timer [data-toggle]').dataset.toggle === 'pause'`));
    assert.notEqual((await win('mini'))?.visible, true);

    focusNothing();
    await waitFor('the mini timer shown', async () => (await win('mini'))?.visible, { timeoutMs: 20000 });
    await waitFor('its clock', async () => (await win('mini')).paintedAt && run('mini', `return document.querySelector('[data-testid=mini-timer]')?.dataset.state`), { timeoutMs: 20000 });
    assert.equal(await run('mini', `return document.querySelector('[data-testid=mini-timer]').dataset.state`), 'running');
    assert.equal(await run('mini', `return document.querySelector('[data-testid=mini-toggle]').getAttribute('aria-label')`), 'Пауза');
    await shoot('mini', 'mini-timer-ru');

    await run('mini', `document.querySelector('[data-testid=mini-toggle]').click(); return true;`);
    await waitFor('paused in the main window', () => run('main', `return document.querySelector('.vo-timer [data-toggle]').dataset.toggle === 'resume'`));
    await waitFor('paused in the mini timer', () => run('mini', `return document.querySelector('[data-testid=mini-timer]').dataset.state === 'paused'`));

    await run('mini', `document.querySelector('[data-testid=mini-back]').click(); return true;`);
    try {
      await waitFor('main in front, the mini timer gone', async () => (await win('main')).focused && !(await win('mini')).visible);
    } catch (e) {
      console.log(JSON.stringify((await state()).windows, null, 1));
      throw e;
    }
  });

  it('keeps the mini timer away once its setting is off', async () => {
    await run('main', `setTimeout(() => { location.href = 'vorsel://app/settings'; }, 0); return true;`);
    await waitFor('the settings page', () => run('main', `return !!document.getElementById('settings-tab-app')`), { timeoutMs: 20000 });
    await run('main', `document.getElementById('settings-tab-app').click(); return true;`);
    await waitFor('the switch', () => run('main', `return !!document.querySelector('[data-switch=mini-timer]')`));
    assert.equal(await run('main', `return document.querySelector('[data-switch=mini-timer]').getAttribute('aria-checked')`), 'true');
    await shoot('main', 'settings-mini-timer-ru');
    await run('main', `document.querySelector('[data-switch=mini-timer]').click(); return true;`);
    await waitFor('off', () => run('main', `return window.vorselBridge.call('preferences.get').then((p) => p.miniTimer === false)`));
    focusNothing();
    await waitFor('main in the background', async () => !(await win('main')).focused);
    // The page's blur reads the preference first; a later call of the page is answered after it,
    // and a window shown on its answer would be visible by the next look.
    await run('main', `await window.vorselBridge.call('preferences.get'); return true;`);
    assert.equal((await win('mini')).visible, false);
  });

  it('brings the main window back from the tray', async () => {
    await control.request({ op: 'close', window: 'main' });
    await waitFor('main hidden', async () => !(await win('main')).visible);
    activate(0);
    await waitFor('main shown', async () => (await win('main')).visible);
  });

  it('does not quit while a text window holds unsaved changes, and quits once it does not', async () => {
    const second = launch([join(box.dir, 'draft.txt')], { env, cwd: box.dir });
    assert.equal(await second.exited, 0, second.out.stderr);
    const label = await waitFor('the text window', async () => Object.keys((await state()).windows).find((l) => l.startsWith('txt-')));
    await waitFor('its page', async () => (await win(label)).paintedAt, { timeoutMs: 30000 });
    await focus(label);
    type(' правка');
    await waitFor('dirty', async () => (await win(label)).dirty === true);

    activate(1);
    await waitFor('the save question', () => run(label, `return !!document.querySelector('[role=dialog]')`));
    assert.equal((await state()).windows[label] !== undefined, true, 'the program is still running');
    // The window goes with the answer, so the script's own answer may not come back.
    await control.request({ op: 'eval', window: label, script: `setTimeout(() => document.querySelector('[data-answer=dontSave]').click(), 0); return true;` });
    await waitFor('the window closed', async () => (await win(label)) === undefined);

    activate(1);
    const code = await Promise.race([app.exited, new Promise((r) => setTimeout(() => r('still running'), 20000))]);
    assert.equal(code, 0, app.out.stderr);
    app = null;
  });
});

describe('global shortcuts in a Wayland session, through the desktop portal', () => {
  let xvfb, box, portal, app, control;

  before(async () => {
    xvfb = await startXvfb();
    box = scratch('portal-shortcuts');
    portal = await startTestBus(box.dir, 'shortcut-portal');
    const env = {
      ...box.env,
      DISPLAY: xvfb.display,
      // A Wayland session whose windows go through XWayland: the keys are the portal's to give.
      WAYLAND_DISPLAY: 'wayland-vorsel-test',
      GDK_BACKEND: 'x11',
      DBUS_SESSION_BUS_ADDRESS: portal.bus,
      VORSEL_CONTROL_SOCKET: join(box.dir, 'control.sock'),
      NO_AT_BRIDGE: '1',
    };
    app = launch([], { env, cwd: box.dir });
    await waitForFile(env.VORSEL_CONTROL_SOCKET, 60000);
    control = await connectControl(env.VORSEL_CONTROL_SOCKET);
  });

  after(async () => {
    control?.close();
    await app?.stop();
    await portal?.stop();
    xvfb?.stop();
    box?.remove();
  });

  it('binds both shortcuts with the portal and acts on its presses', async () => {
    await waitFor('both bound', () => /bound quick-add CTRL\+ALT\+space/.test(portal.out()) && /bound show-main CTRL\+ALT\+l/.test(portal.out()), { timeoutMs: 30000 });
    const win = async (label) => (await control.request({ op: 'state' })).windows[label];
    const press = (id) =>
      portal.gdbus('--dest', 'org.freedesktop.portal.Desktop', '--object-path', '/org/freedesktop/portal/desktop', '--method', 'org.vorsel.tests.Portal.Activate', id);
    press('quick-add');
    await waitFor('the quick window shown', async () => (await win('quick'))?.visible, { timeoutMs: 30000 });
    await control.request({ op: 'close', window: 'main' });
    await waitFor('main hidden', async () => !(await win('main')).visible);
    press('show-main');
    await waitFor('main shown', async () => (await win('main')).visible);
    assert.doesNotMatch(app.out.stderr, /Global shortcut/);
  });

  it('loads a page again when its web process dies, so no window stays blank', async () => {
    await waitFor('both pages up', async () => {
      const { windows } = await control.request({ op: 'state' });
      return windows.main?.paintedAt && windows.quick?.paintedAt;
    }, { timeoutMs: 30000 });
    const pages = execFileSync('pgrep', ['-P', String(app.pid)], { encoding: 'utf8' })
      .trim()
      .split('\n')
      .filter((pid) => readFileSync(`/proc/${pid}/comm`, 'utf8').startsWith('WebKitWebProces'));
    assert.ok(pages.length > 0, 'the windows have web processes');
    for (const pid of pages) process.kill(Number(pid), 'SIGKILL');
    await waitFor('the quick window said so', () => /Quick add window is unavailable: its page crashed/.test(app.out.stderr), { timeoutMs: 30000 });
    await waitFor('the main page back', async () => {
      const answer = await control.request({ op: 'eval', window: 'main', script: `return document.readyState === 'complete' && document.body.innerText.trim() !== ''` });
      return answer.result === true;
    }, { timeoutMs: 30000 });
  });
});

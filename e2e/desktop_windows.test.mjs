// The desktop program's windows under Xvfb, observed and driven through its test hook.
import { after, before, describe, it } from 'node:test';
import assert from 'node:assert/strict';
import { execFileSync } from 'node:child_process';
import { chmodSync, existsSync, mkdirSync, readFileSync, readdirSync, writeFileSync } from 'node:fs';
import { join } from 'node:path';

import { connectControl } from './lib/control.mjs';
import { launch, scratch, waitFor, waitForFile } from './lib/vorsel.mjs';
import { startXvfb } from './lib/xvfb.mjs';

describe('desktop windows', () => {
  let xvfb, box, app, control, env;
  const files = {};

  const state = async () => (await control.request({ op: 'state' }));
  const win = async (label) => (await state()).windows[label];
  const textWindows = async () => Object.entries((await state()).windows).filter(([l]) => l.startsWith('txt-'));
  const call = async (window, cmd, args = {}, extra = {}) => {
    const answer = await control.request({ op: 'call', window, message: { id: 1, cmd, args, ...extra } });
    assert.ok(answer.result, JSON.stringify(answer));
    return answer.result;
  };
  // A later launch of the program: it must hand over and end at once.
  const secondLaunch = async (args, cwd) => {
    const second = launch(args, { env, cwd });
    const code = await Promise.race([second.exited, new Promise((r) => setTimeout(() => r('still running'), 10000))]);
    if (code === 'still running') await second.stop();
    assert.equal(code, 0, second.out.stderr);
  };

  before(async () => {
    xvfb = await startXvfb();
    box = scratch('windows');
    const opener = join(box.dir, 'opener.sh');
    writeFileSync(opener, `#!/bin/sh\nprintf '%s' "$1" > "${join(box.dir, 'opened')}"\n`);
    chmodSync(opener, 0o755);
    env = {
      ...box.env,
      DISPLAY: xvfb.display,
      VORSEL_CONTROL_SOCKET: join(box.dir, 'control.sock'),
      VORSEL_URL_OPENER: opener,
      VORSEL_SERVICE_ORIGIN: 'http://127.0.0.1:9',
      GDK_BACKEND: 'x11',
      NO_AT_BRIDGE: '1',
    };
    mkdirSync(join(box.dir, 'first'));
    mkdirSync(join(box.dir, 'docs'));
    files.a = join(box.dir, 'docs', 'a.txt');
    files.b = join(box.dir, 'docs', 'b.txt');
    writeFileSync(files.a, 'a');
    writeFileSync(files.b, 'b');
    app = launch([], { env, cwd: join(box.dir, 'first') });
    await waitForFile(env.VORSEL_CONTROL_SOCKET);
    control = await connectControl(env.VORSEL_CONTROL_SOCKET);
    await waitFor('the main page', async () => (await win('main'))?.paintedAt);
  });

  after(async () => {
    control?.close();
    await app?.stop();
    xvfb?.stop();
    box?.remove();
  });

  it('starts with the main window shown, centred, at its size', async () => {
    const s = await state();
    assert.deepEqual(s.launches, ['ShowMain']);
    const main = s.windows.main;
    assert.equal(main.visible, true);
    assert.equal(main.title, 'Vorsel');
    assert.deepEqual([main.width, main.height], [1240, 820]);
    assert.deepEqual([main.x, main.y], [(1600 - 1240) / 2, (1000 - 820) / 2]);
    assert.equal(main.uri, 'vorsel://app/index.html');
    const info = await call('main', 'app.info');
    assert.equal(info.ok, true);
    assert.equal(info.result.window, 'main');
    assert.equal(info.result.version, '1.0.140');
  });

  it('takes a screenshot of the main window', async () => {
    const path = process.env.VORSEL_SCREENSHOT;
    if (!path) return;
    execFileSync('import', ['-window', 'root', path], { env: { ...process.env, DISPLAY: xvfb.display } });
    assert.ok(existsSync(path));
  });

  it('runs pages under the content policy', async () => {
    const answer = await control.request({
      op: 'eval',
      window: 'main',
      script: `const s = document.createElement('script'); s.textContent = 'window.inlineRan = true';
               document.body.appendChild(s); await new Promise(r => setTimeout(r, 50)); return window.inlineRan === true;`,
    });
    assert.equal(answer.result, false);
  });

  it('hides the main window on close and a plain second launch brings it back', async () => {
    await control.request({ op: 'close', window: 'main' });
    await waitFor('main hidden', async () => !(await win('main')).visible);
    assert.equal((await state()).launches.length, 1);
    await secondLaunch([], box.dir);
    await waitFor('main shown', async () => (await win('main')).visible);
    assert.deepEqual((await state()).launches, ['ShowMain', 'ShowMain']);
  });

  it('reads --notes and file arguments of later launches', async () => {
    // A directory is dropped, so the notepad opens: an untitled text window.
    await secondLaunch(['--notes', join(box.dir, 'docs')], box.dir);
    await waitFor('the notepad', async () => (await textWindows()).length === 1);
    const [[label, notepad]] = await textWindows();
    assert.equal(label, 'txt-0');
    assert.equal(notepad.path, undefined);
    assert.equal(notepad.uri, 'vorsel://app/index.html?text-file');
    // Again: the clean untitled window is reused, not a second one made.
    await secondLaunch(['--notes'], box.dir);
    await waitFor('launch handled', async () => (await state()).launches.length === 4);
    assert.equal((await textWindows()).length, 1);

    // With an existing file the file opens, not the notepad.
    await secondLaunch(['--notes', files.a], box.dir);
    await waitFor('a text window for a.txt', async () => (await textWindows()).length === 2);
    assert.equal((await win('txt-1')).path, files.a);
    assert.deepEqual((await state()).launches.slice(2), ['OpenNotepad', 'OpenNotepad', 'OpenFiles']);
  });

  it('resolves relative paths against the later launch directory and reuses open files', async () => {
    await secondLaunch(['b.txt'], join(box.dir, 'docs'));
    await waitFor('a text window for b.txt', async () => (await textWindows()).length === 3);
    assert.equal((await win('txt-2')).path, join(box.dir, 'docs', 'b.txt'));
    // The same file by another spelling focuses its window.
    await secondLaunch(['./docs/./a.txt'], box.dir);
    await waitFor('launch handled', async () => (await state()).launches.length === 7);
    assert.equal((await textWindows()).length, 3);
    // A relative name that exists only in the first process's directory is not found.
    writeFileSync(join(box.dir, 'first', 'only-here.txt'), 'x');
    await secondLaunch(['only-here.txt'], box.dir);
    await waitFor('launch handled', async () => (await state()).launches.length === 8);
    assert.equal((await state()).launches[7], 'ShowMain');
    assert.equal((await textWindows()).length, 3);
  });

  it('sends text-close to a text window, which closes itself when it holds no changes', async () => {
    await waitFor('txt-1 read its file', async () => (await win('txt-1')).paintedAt);
    await control.request({ op: 'close', window: 'txt-1' });
    // The window gets the event and, with nothing to save, asks the host to close it.
    await waitFor('txt-1 closed', async () => (await win('txt-1')) === undefined);
    assert.deepEqual((await textWindows()).map(([l]) => l), ['txt-0', 'txt-2']);
  });

  it('fits and hides the quick-add window', async () => {
    const before = await call('main', 'fit_quick', { height: 300 });
    assert.deepEqual(before, { id: 1, ok: true, result: null }); // no quick window yet: ignored
    await control.request({ op: 'quick' });
    await waitFor('quick shown', async () => (await win('quick'))?.visible);
    const quick = await win('quick');
    assert.equal(quick.decorated, false);
    assert.equal(quick.uri, 'vorsel://app/index.html?quick-add');
    // The page itself asks for the full height once as it mounts, which may land after a call made
    // here: each height is asked again until the window has it.
    for (const [height, expected] of [[30, 80], [null, 620], [300, 300], [1000, 620]]) {
      await waitFor(`height ${expected}`, async () => {
        const q = await win('quick');
        if (q.width === 700 && q.height === expected) return true;
        await call('quick', 'fit_quick', { height });
        return false;
      });
    }
    await call('quick', 'hide_quick');
    await waitFor('quick hidden', async () => !(await win('quick')).visible);
    await waitForFile(join(env.XDG_CONFIG_HOME, 'app.vorsel.desktop', 'quick-position'));
  });

  it('opens only https and mailto addresses', async () => {
    for (const url of ['http://vorsel.app', 'https://vorsel.app/a b', 'https://vorsel.app/a\tb', 'https://vorsel.app/"x"', 'file:///etc/passwd']) {
      const answer = await call('main', 'open_url', { url });
      assert.deepEqual(answer, { id: 1, ok: false, error: 'only https links' }, url);
    }
    assert.equal(existsSync(join(box.dir, 'opened')), false);
    const answer = await call('main', 'open_url', { url: 'mailto:team@vorsel.app' });
    assert.equal(answer.ok, true);
    await waitForFile(join(box.dir, 'opened'));
    await waitFor('the opener ran', () => readFileSync(join(box.dir, 'opened'), 'utf8') === 'mailto:team@vorsel.app');
  });

  it('saves raw bytes under the decoded name through the save dialog', async () => {
    const body = Buffer.from('id,title\n1,молоко\n').toString('base64');
    const raw = await call('main', 'save_file', { not: 'raw' });
    assert.deepEqual(raw, { id: 1, ok: false, error: 'expected raw bytes' });

    // The call waits for the dialog, so the dialog is driven over a second connection.
    const dialog = await connectControl(env.VORSEL_CONTROL_SOCKET);
    const pending = call('main', 'save_file', {}, { body, headers: { 'x-file-name': '%D0%B7%D0%B0%D0%B4%D0%B0%D1%87%D0%B8.csv' } });
    const proposed = await waitFor('the save dialog', async () => (await dialog.request({ op: 'dialog' })).name);
    assert.equal(proposed, 'задачи.csv');
    const target = join(box.dir, 'saved.csv');
    await dialog.request({ op: 'dialog_finish', path: target });
    assert.deepEqual(await pending, { id: 1, ok: true, result: true });
    assert.equal(readFileSync(target, 'utf8'), 'id,title\n1,молоко\n');

    const cancelled = call('main', 'save_file', {}, { body, headers: { 'x-file-name': 'задачи.csv' } });
    assert.equal(await waitFor('the save dialog', async () => (await dialog.request({ op: 'dialog' })).name), 'file');
    await dialog.request({ op: 'dialog_finish', path: null });
    assert.deepEqual(await cancelled, { id: 1, ok: true, result: false });
    dialog.close();
  });

  it('shows one mini timer in the bottom-right corner without focus', async () => {
    await call('main', 'show_mini_timer');
    await waitFor('mini shown', async () => (await win('mini'))?.visible);
    await call('main', 'show_mini_timer');
    const s = await state();
    assert.equal(Object.keys(s.windows).filter((l) => l === 'mini').length, 1);
    const mini = s.windows.mini;
    assert.deepEqual([mini.width, mini.height], [300, 84]);
    assert.deepEqual([mini.x, mini.y], [1600 - 300 - 16, 1000 - 84 - 16]);
    assert.equal(mini.focused, false);
    await call('mini', 'focus_main');
    await waitFor('mini hidden', async () => !(await win('mini')).visible);
    assert.equal((await win('main')).visible, true);
  });

  it('routes events between windows', async () => {
    await control.request({
      op: 'eval',
      window: 'main',
      script: `window.pinged = null; window.vorselBridge.on('vorsel://ping', p => { window.pinged = p; }); return true;`,
    });
    await call('txt-0', 'emit_to', { label: 'main', event: 'vorsel://ping', payload: { n: 1 } });
    const got = await waitFor('the event', async () => (await control.request({ op: 'eval', window: 'main', script: 'return window.pinged' })).result);
    assert.deepEqual(got, { n: 1 });
  });

  it('lowers the priority of the whole process tree while no window has the focus', async () => {
    const x = { env: { ...process.env, DISPLAY: xvfb.display } };
    // Scheduling of a process: its niceness and policy (0 normal, 3 batch).
    const sched = (pid) => {
      const stat = readFileSync(`/proc/${pid}/stat`, 'utf8');
      const fields = stat.slice(stat.lastIndexOf(')') + 2).split(' ');
      return { nice: Number(fields[16]), policy: Number(fields[38]) };
    };
    const tree = () => {
      const pids = [app.pid];
      for (const name of readdirSync('/proc').filter((n) => /^\d+$/.test(n))) {
        try {
          const stat = readFileSync(`/proc/${name}/stat`, 'utf8');
          const ppid = Number(stat.slice(stat.lastIndexOf(')') + 2).split(' ')[1]);
          if (ppid === app.pid) pids.push(Number(name));
        } catch {}
      }
      return pids;
    };
    const lowered = (s) => s.nice >= 10 || s.policy === 3;
    assert.ok(tree().length >= 2, 'the web processes are children of the program');

    // Earlier steps may have left no window focused long enough to lower the tree already; start
    // from a focused main window at normal priority.
    const main = String((await win('main')).xid);
    execFileSync('xdotool', ['windowfocus', '--sync', main], x);
    await waitFor('main focused', async () => (await win('main')).focused);
    await waitFor('normal priority', () => tree().every((pid) => !lowered(sched(pid))), { timeoutMs: 5000 });
    const root = execFileSync('xwininfo', ['-root'], x).toString().match(/Window id: (0x[0-9a-f]+)/)[1];
    // Focus on the root window follows the pointer, so the pointer leaves the program's windows.
    execFileSync('xdotool', ['mousemove', '0', '0'], x);
    execFileSync('xdotool', ['windowfocus', root], x);
    await waitFor('efficiency mode', async () => (await state()).efficiency, { timeoutMs: 5000 });
    assert.ok(tree().every((pid) => lowered(sched(pid))), JSON.stringify(tree().map(sched)));

    execFileSync('xdotool', ['windowfocus', main], x);
    await waitFor('efficiency mode off', async () => !(await state()).efficiency, { timeoutMs: 5000 });
    await waitFor('priority restored', () => tree().every((pid) => !lowered(sched(pid))), { timeoutMs: 5000 });
  });

  it('keeps window state across runs', async () => {
    await control.request({ op: 'quit' });
    // A program that does not end is a failure of its own, not a time-out of the whole file.
    const code = await Promise.race([app.exited, new Promise((r) => setTimeout(() => r('still running'), 20000))]);
    assert.equal(code, 0, app.out.stderr);
    const dir = join(env.XDG_CONFIG_HOME, 'app.vorsel.desktop');
    const saved = JSON.parse(readFileSync(join(dir, '.window-state.json'), 'utf8'));
    assert.deepEqual(
      { width: saved.main.width, height: saved.main.height, maximized: saved.main.maximized, decorated: saved.main.decorated },
      { width: 1240, height: 820, maximized: false, decorated: true },
    );
    assert.match(readFileSync(join(dir, 'mini-position'), 'utf8'), /^1284 900$/);
    saved.main = { ...saved.main, x: 40, y: 30, width: 900, height: 600 };
    writeFileSync(join(dir, '.window-state.json'), JSON.stringify(saved));
    control.close();
    app = launch([], { env, cwd: box.dir });
    await waitFor('control socket', async () => {
      try {
        control = await connectControl(env.VORSEL_CONTROL_SOCKET);
        return true;
      } catch {
        return false;
      }
    });
    const main = await waitFor('main', async () => (await win('main'))?.visible && (await win('main')));
    assert.deepEqual([main.x, main.y, main.width, main.height], [40, 30, 900, 600]);
  });
});

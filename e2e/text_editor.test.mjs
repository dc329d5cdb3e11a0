// The notepad under Xvfb: text files opened from the command line in windows of their own, typed
// into with real key presses, closed with the save question, saved through the save dialog, sent
// to the main window as notes; the quit rule; notes-app mode switched from the settings page.
import { after, before, describe, it } from 'node:test';
import assert from 'node:assert/strict';
import { execFileSync } from 'node:child_process';
import { existsSync, mkdirSync, readFileSync, writeFileSync } from 'node:fs';
import { join } from 'node:path';

import { startServer } from './lib/accounts.mjs';
import { connectControl } from './lib/control.mjs';
import { screenshotDir } from './lib/screens.mjs';
import { launch, scratch, waitFor, waitForFile } from './lib/vorsel.mjs';
import { startXvfb } from './lib/xvfb.mjs';

// Windows-1251 bytes of the Cyrillic fixture text.
const cp1251 = (text) =>
  Buffer.from(
    [...text].map((ch) => {
      const cp = ch.codePointAt(0);
      if (cp < 0x80) return cp;
      if (cp >= 0x410 && cp <= 0x44f) return 0xc0 + (cp - 0x410);
      if (cp === 0x401) return 0xa8;
      if (cp === 0x451) return 0xb8;
      throw new Error(`no fixture byte for ${ch}`);
    }),
  );

describe('text editor windows', () => {
  let xvfb, box, service, app, control, env;
  const docs = {};

  const state = () => control.request({ op: 'state' });
  const win = async (label) => (await state()).windows[label];
  const textLabels = async () => Object.keys((await state()).windows).filter((l) => l.startsWith('txt-'));
  const run = async (window, script) => {
    const answer = await control.request({ op: 'eval', window, script });
    assert.ok(!answer.error, answer.error);
    return answer.result;
  };
  const call = async (window, cmd, args = {}) => {
    const answer = await control.request({ op: 'call', window, message: { id: 1, cmd, args } });
    assert.ok(answer.result?.ok, JSON.stringify(answer));
    return answer.result.result;
  };
  const x = () => ({ env: { ...process.env, DISPLAY: xvfb.display } });
  const focus = async (label) => {
    execFileSync('xdotool', ['windowfocus', '--sync', String((await win(label)).xid)], x());
    await waitFor(`${label} focused`, async () => (await win(label)).focused);
  };
  const keys = (...combos) => execFileSync('xdotool', ['key', '--delay', '30', ...combos], x());
  const type = (text) => execFileSync('xdotool', ['type', '--delay', '30', text], x());
  const shoot = async (label, name) => {
    mkdirSync(screenshotDir, { recursive: true });
    // Two frames drawn by the page, then time for them to reach the X window on a busy machine.
    await run(label, `await new Promise((r) => requestAnimationFrame(() => requestAnimationFrame(r))); return true;`);
    await new Promise((r) => setTimeout(r, 600));
    execFileSync('import', ['-window', String((await win(label)).xid), join(screenshotDir, `${name}.png`)], x());
  };
  const status = (label) => run(label, `return document.querySelector('[data-status]').dataset.status`);
  // Starting a web view can take long on a busy machine.
  const painted = (label) => waitFor(`${label} painted`, async () => (await win(label))?.paintedAt, { timeoutMs: 60000 });
  // A later launch hands over to the running program and ends.
  const secondLaunch = async (args) => {
    const second = launch(args, { env, cwd: box.dir });
    assert.equal(await second.exited, 0, second.out.stderr);
  };

  before(async () => {
    xvfb = await startXvfb();
    box = scratch('text-editor');
    service = await startServer(box.dir);
    env = {
      ...box.env,
      DISPLAY: xvfb.display,
      VORSEL_CONTROL_SOCKET: join(box.dir, 'control.sock'),
      VORSEL_SERVICE_ORIGIN: service.origin,
      GDK_BACKEND: 'x11',
      NO_AT_BRIDGE: '1',
    };
    // The user chose Russian earlier.
    mkdirSync(join(box.env.XDG_CONFIG_HOME, 'app.vorsel.desktop'), { recursive: true });
    writeFileSync(join(box.env.XDG_CONFIG_HOME, 'app.vorsel.desktop', 'local-storage.json'), JSON.stringify({ 'vorsel:locale': 'ru' }));
    mkdirSync(join(box.dir, 'docs'));
    docs.letter = join(box.dir, 'docs', 'письмо.txt');
    writeFileSync(docs.letter, cp1251('Здравствуйте!\r\nВсё готово.'));
    // Started with a relative file name, as a file manager or a shell would.
    app = launch([join('docs', 'письмо.txt')], { env, cwd: box.dir });
    await waitForFile(env.VORSEL_CONTROL_SOCKET, 60000);
    control = await connectControl(env.VORSEL_CONTROL_SOCKET);
    await painted('txt-0');
  });

  after(async () => {
    control?.close();
    await app?.stop();
    await service?.stop();
    xvfb?.stop();
    box?.remove();
  });

  it('opens a file given at start in a notepad window of its own', async () => {
    const s = await state();
    assert.deepEqual(s.launches, ['OpenFiles']);
    assert.equal(s.windows.main.visible, false);
    const w = s.windows['txt-0'];
    // The process's own arguments are taken as given, relative to where it started.
    assert.equal(w.path, join('docs', 'письмо.txt'));
    assert.equal(w.title, 'письмо.txt — Vorsel');
    assert.deepEqual([w.width, w.height], [820, 620]);
    const page = await run(
      'txt-0',
      `return { text: window.vorselTextEditor.text,
                encoding: document.querySelector('[data-encoding]').textContent,
                ends: document.querySelector('[data-line-ends]').textContent }`,
    );
    assert.deepEqual(page, { text: 'Здравствуйте!\nВсё готово.', encoding: 'ANSI', ends: 'Windows (CRLF)' });
    // The notepad's own window class groups its windows apart from the main window.
    const wmClass = execFileSync('xprop', ['-id', String(w.xid), 'WM_CLASS'], x()).toString();
    assert.match(wmClass, /"app\.vorsel\.notes", "app\.vorsel\.notes"/);
  });

  it('marks typing as unsaved, asks on close and saves in the file’s own encoding', async () => {
    await focus('txt-0');
    keys('ctrl+End');
    type(' ok');
    await waitFor('the dirty title', async () => (await win('txt-0')).title === '*письмо.txt — Vorsel');
    assert.equal((await win('txt-0')).dirty, true);

    await control.request({ op: 'close', window: 'txt-0' });
    await waitFor('the save question', () => run('txt-0', `return !!document.querySelector('[role=dialog]')`));
    await waitFor('Save focused', async () => (await run('txt-0', `return document.activeElement?.dataset.answer`)) === 'save');
    await shoot('txt-0', 'text-editor-save-question-ru');
    keys('Return');
    await waitFor('the window closed', async () => (await win('txt-0')) === undefined);
    assert.deepEqual(readFileSync(docs.letter), cp1251('Здравствуйте!\r\nВсё готово. ok'));
  });

  it('saves an untitled notepad through the save dialog', async () => {
    await secondLaunch(['--notes']);
    await painted('txt-1');
    await focus('txt-1');
    type('first line');
    keys('Return');
    type('second line');
    await waitFor('dirty', async () => (await win('txt-1')).dirty);
    keys('ctrl+s');
    const dialog = await waitFor('the save dialog', async () => {
      const d = await control.request({ op: 'dialog' });
      return d.shown && d;
    });
    assert.deepEqual(dialog, { shown: true, window: 'txt-1', save: true, name: 'Без имени.txt' });
    const target = join(box.dir, 'docs', 'new.txt');
    await control.request({ op: 'dialog_finish', path: target });
    await waitFor('the saved title', async () => (await win('txt-1')).title === 'new.txt — Vorsel');
    assert.equal(readFileSync(target, 'utf8'), 'first line\r\nsecond line');
    assert.equal((await win('txt-1')).dirty, false);

    // Find: the match is marked and selected.
    await focus('txt-1');
    keys('ctrl+f');
    await waitFor('the find bar', () => run('txt-1', `return document.activeElement?.matches('[data-find]')`));
    type('line');
    keys('Return', 'Return');
    await waitFor('the second match', () =>
      run('txt-1', `return document.querySelector('.vo-text__match')?.textContent === 'line' && window.vorselTextEditor.match?.start === 18`),
    );
    await shoot('txt-1', 'text-editor-ru');
  });

  it('sends the text to the main window as a note and hears the answer', async () => {
    // The main window's side: take the note and answer as the notes of the account would.
    await run(
      'main',
      `window.notesTaken = [];
       window.vorselBridge.on('vorsel://note-create', (p) => {
         window.notesTaken.push(p);
         window.vorselBridge.emitTo(p.from, 'vorsel://note-done', { ok: true });
       });
       return true;`,
    );
    await run('txt-1', `document.querySelector('[data-add-note]').click(); return true;`);
    const taken = await waitFor('the note', () => run('main', `return window.notesTaken[0]`));
    assert.deepEqual(taken, { title: 'new', body: 'first line\nsecond line', from: 'txt-1' });
    await waitFor('added', async () => (await status('txt-1')) === 'added');
    assert.equal(await run('txt-1', `return document.querySelector('[data-add-note]').disabled`), true);
  });

  it('quits only when no text window holds unsaved changes', async () => {
    await focus('txt-1');
    // Escape closes the find bar and gives the keys back to the text.
    keys('Escape', 'ctrl+End');
    type('!');
    await waitFor('dirty', async () => (await win('txt-1')).dirty);
    assert.deepEqual(await control.request({ op: 'tray_quit' }), { quit: false });
    await waitFor('the save question', () => run('txt-1', `return !!document.querySelector('[role=dialog]')`));
    await run('txt-1', `document.querySelector('[data-answer=cancel]').click(); return true;`);
    assert.equal((await win('txt-1')).visible, true);
    assert.equal((await win('txt-1')).dirty, true);
    await focus('txt-1');
    keys('BackSpace');
    await waitFor('clean again', async () => !(await win('txt-1')).dirty);
  });

  it('speaks English after the language changes', async () => {
    await call('main', 'locale.set', { locale: 'en' });
    await secondLaunch(['--notes']);
    const label = (await textLabels()).at(-1);
    await painted(label);
    await focus(label);
    type('Shopping list');
    keys('Return');
    type('milk, bread, apples');
    keys('ctrl+h');
    await waitFor('the replace bar', () => run(label, `return !!document.querySelector('[data-replace]')`));
    type('bread');
    keys('Return');
    await waitFor('a match', () => run(label, `return !!document.querySelector('.vo-text__match')`));
    assert.equal(await run(label, `return document.querySelector('[data-menu=file]').textContent`), 'File');
    assert.equal((await win(label)).title, '*Untitled — Vorsel');
    await shoot(label, 'text-editor-en');
  });

  it('turns notes-app mode on and off from the settings page', async () => {
    // Sign up in the main window, then open its settings.
    await secondLaunch([]);
    await waitFor('main shown', async () => (await win('main')).visible);
    const codeless = await run(
      'main',
      `const a = await window.vorselBridge.call('auth.signUpStart', { email: 'notes@example.com', name: 'Notes',
         username: 'notes', password: 'correct horse battery', consent: true });
       return a.codeless;`,
    );
    assert.equal(codeless, true);
    await run('main', `setTimeout(() => { location.href = 'vorsel://app/settings'; }, 0); return true;`);
    await waitFor('the settings page', () => run('main', `return !!document.querySelector('main[data-page=settings]')`), { timeoutMs: 20000 });
    await run('main', `document.getElementById('settings-tab-app').click(); return true;`);
    await waitFor('the switch', () => run('main', `return !!document.querySelector('[data-notes-app-switch]')`));
    await run('main', `document.querySelector('[data-notes-app-switch]').click(); return true;`);
    const entry = join(box.dir, '.local', 'share', 'applications', 'app.vorsel.notes.desktop');
    await waitForFile(entry);
    assert.match(readFileSync(entry, 'utf8'), /^Exec=.*vorsel --notes %F$/m);
    assert.match(readFileSync(join(env.XDG_CONFIG_HOME, 'mimeapps.list'), 'utf8'), /text\/plain=app\.vorsel\.notes\.desktop;/);
    await waitFor('the buttons', () => run('main', `return !!document.querySelector('[data-open-notepad]')`));
    await focus('main');
    await shoot('main', 'settings-notes-app-en');

    await run('main', `document.querySelector('[data-notes-app-switch]').click(); return true;`);
    await waitFor('the entry removed', () => !existsSync(entry));
    assert.equal(existsSync(join(env.XDG_CONFIG_HOME, 'app.vorsel.desktop', 'notes-app')), false);
  });

  it('ends at the quit item once every text is saved or left', async () => {
    const label = (await textLabels()).at(-1);
    assert.deepEqual(await control.request({ op: 'tray_quit' }), { quit: false });
    await waitFor('the save question', () => run(label, `return !!document.querySelector('[role=dialog]')`));
    // The window goes with the answer, sometimes before the script's own result is back: the click
    // runs after the script has returned.
    await run(label, `setTimeout(() => document.querySelector('[data-answer=dontSave]').click(), 0); return true;`);
    await waitFor('the window closed', async () => (await win(label)) === undefined);
    assert.deepEqual(await control.request({ op: 'tray_quit' }), { quit: true });
    assert.equal(await app.exited, 0);
    app = undefined;
  });
});

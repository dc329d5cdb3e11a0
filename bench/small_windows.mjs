// The quick-add window in the desktop program under Xvfb, signed in against a real vorsel-server:
// (1) Ctrl+Alt+Space (a real key event through XTest) to the frame after the window's entry has the
// focus, with the window kept alive hidden between presses, goal: median ≤ 100 ms; (2) Enter in
// the window to the main window's answer that the task is in its store, goal ≤ 30 ms. Prints the
// median, the 90th percentile and the best of each. VERBOSE=1 prints every round.
import { execFileSync } from 'node:child_process';
import { join } from 'node:path';

import { quantile, useBuildArgument } from './bench_lib.mjs';

useBuildArgument();

const { launch, scratch, waitFor, waitForFile } = await import('../e2e/lib/vorsel.mjs');
const { connectControl } = await import('../e2e/lib/control.mjs');
const { startXvfb } = await import('../e2e/lib/xvfb.mjs');
const { startServer } = await import('../e2e/lib/accounts.mjs');

const ROUNDS = 21;
const fmt = (ms) => `${ms.toFixed(1)} ms`;
const summary = (xs) => `median ${fmt(quantile(xs, 0.5))}, p90 ${fmt(quantile(xs, 0.9))}, best ${fmt(Math.min(...xs))}`;

const xvfb = await startXvfb();
const box = scratch('bench-small-windows');
const service = await startServer(box.dir);
const env = {
  ...box.env,
  DISPLAY: xvfb.display,
  VORSEL_CONTROL_SOCKET: join(box.dir, 'control.sock'),
  VORSEL_SERVICE_ORIGIN: service.origin,
  GDK_BACKEND: 'x11',
  NO_AT_BRIDGE: '1',
};
const x = { env: { ...process.env, DISPLAY: xvfb.display } };
const app = launch([], { env, cwd: box.dir });
let control;
try {
  await waitForFile(env.VORSEL_CONTROL_SOCKET, 60000);
  control = await connectControl(env.VORSEL_CONTROL_SOCKET);
  const win = async (label) => (await control.request({ op: 'state' })).windows[label];
  const run = async (window, script) => {
    const answer = await control.request({ op: 'eval', window, script });
    if (answer.error) throw new Error(answer.error);
    return answer.result;
  };
  await waitFor('the main page', async () => (await win('main'))?.paintedAt, { timeoutMs: 60000 });
  await run(
    'main',
    `await window.vorselBridge.call('auth.signUpStart', { email: 'bench@example.com', name: 'Bench', username: 'bench',
       password: 'correct horse battery', consent: true }); setTimeout(() => { location.href = 'vorsel://app/today'; }, 0); return true;`,
  );
  await waitFor('Today', () => run('main', `return !!document.querySelector('main[data-page="today"]:not([aria-busy])')`), { timeoutMs: 60000 });

  // (1) The shortcut. The page notes the wall-clock time of the frame after the entry took the
  // focus for each summon; the key goes out just after the clock is read here.
  const press = () => execFileSync('xdotool', ['key', 'ctrl+alt+space'], x);
  press();
  await waitFor('the quick window', async () => (await win('quick'))?.paintedAt && (await win('quick')).focused, { timeoutMs: 60000 });
  const shown = [];
  for (let i = 0; i < ROUNDS + 2; i++) {
    press();
    await waitFor('hidden', async () => !(await win('quick')).visible).catch(async (e) => {
      console.log(JSON.stringify((await control.request({ op: 'state' })).windows), app.out.stderr.slice(-3000));
      throw e;
    });
    await run(
      'quick',
      `window.__shown = null;
       const entry = document.querySelector('[data-testid=quick-entry]');
       const done = () => requestAnimationFrame(() => (window.__shown = Date.now()));
       const off = window.vorselBridge.on('vorsel://quick-open', () => {
         off();
         if (document.activeElement === entry && document.hasFocus()) done();
         else entry.addEventListener('focus', done, { once: true });
       });
       return true;`,
    );
    const t0 = Date.now();
    press();
    const t1 = await waitFor('the entry focused and painted', () => run('quick', `return window.__shown`), { intervalMs: 5 });
    if (i >= 2) shown.push(t1 - t0);
    if (process.env.VERBOSE) console.log(`summon ${i}: ${t1 - t0} ms`);
  }
  console.log(`Ctrl+Alt+Space to the focused entry painted: ${summary(shown)} (${ROUNDS} rounds; goal: median ≤ 100 ms)`);

  // (2) Enter to the main window's answer. Pinned, the window stays for the next task.
  await run('quick', `document.querySelector('[data-testid=quick-pin]').click(); return true;`);
  const added = [];
  for (let i = 0; i < ROUNDS + 2; i++) {
    await run(
      'quick',
      `const entry = document.querySelector('[data-testid=quick-entry]');
       entry.focus();
       entry.value = 'задача ${i} !!';
       entry.dispatchEvent(new Event('input', { bubbles: true }));
       window.__added = null;
       let t0 = 0;
       entry.addEventListener('keydown', (e) => { if (e.key === 'Enter') t0 = performance.now(); }, { once: true });
       const off = window.vorselBridge.on('vorsel://quick-done', (p) => { off(); if (p.ok) window.__added = performance.now() - t0; });
       await new Promise((r) => setTimeout(r, 50));
       return true;`,
    );
    execFileSync('xdotool', ['key', 'Return'], x);
    const ms = await waitFor('the answer', () => run('quick', `return window.__added`), { intervalMs: 5 });
    await waitFor('ready again', () => run('quick', `return document.querySelector('[data-testid=quick-window]').dataset.status === 'idle'`));
    if (i >= 2) added.push(ms);
    if (process.env.VERBOSE) console.log(`add ${i}: ${ms.toFixed(1)} ms`);
  }
  console.log(`quick-add Enter to the task in the main window's store: ${summary(added)} (${ROUNDS} rounds; goal ≤ 30 ms)`);
  const [load] = execFileSync('cat', ['/proc/loadavg'], { encoding: 'utf8' }).split(' ');
  console.log(`load average (1 min): ${load}`);
} finally {
  control?.close();
  await app.stop();
  await service.stop();
  xvfb.stop();
  box.remove();
}

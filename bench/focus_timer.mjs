// The focus timer's running cost with an account of 10,000 tasks.
//  1. The page's main-thread time per tick: headless Chromium over browser mode, the timer page in
//     sight with a running timer; Chromium's performance metrics (the main thread's task, script,
//     style and layout time) taken across 60 ticks of the clock. Goal ≤ 1 ms per tick.
//  2. CPU of the whole desktop program (the process and its web processes) under Xvfb over 60 s with
//     a running timer and the main window hidden, beside the same program idle. Goal ≤ 1 % of one
//     core.
import { readFileSync, readdirSync } from 'node:fs';
import { cpus, loadavg } from 'node:os';
import { join } from 'node:path';

import { useBuildArgument } from './bench_lib.mjs';

useBuildArgument();

const { launch, scratch, waitFor, waitForFile } = await import('../e2e/lib/vorsel.mjs');
const { openDevice, signIn, startDevice, startServer } = await import('../e2e/lib/accounts.mjs');
const { startBrowser } = await import('../e2e/lib/browser.mjs');
const { connectControl } = await import('../e2e/lib/control.mjs');
const { startXvfb } = await import('../e2e/lib/xvfb.mjs');

// FOCUS_BENCH_TASKS and FOCUS_BENCH_PART (page | cpu) narrow a run down while working on it.
const TOTAL = Number(process.env.FOCUS_BENCH_TASKS ?? 10000);
const TICKS = 60;
const CPU_SECONDS = 60;
const load = () => `load average ${loadavg().map((l) => l.toFixed(1)).join(' / ')} (1, 5, 15 min), ${cpus().length} cores`;

// Runs in a page: creates the account's tasks, a quarter of them dated around today, and answers the
// id of one dated today.
const makeTasks = async (total) => {
  const b = window.vorselBridge;
  const today = (await b.call('clock.today')).today;
  const day = (n) => {
    const [y, m, d] = today.split('-').map(Number);
    return new Date(Date.UTC(y, m - 1, d + n)).toISOString().slice(0, 10);
  };
  const project = (await b.call('projects.create', { name: 'Работа', color: 'ocean' })).id;
  let calls = [];
  for (let i = 0; i < total; i++) {
    const parsed = { title: `Задача ${i + 1}`, priority: i % 4 };
    if (i % 4 === 0) parsed.dueDate = day((i % 20) - 5);
    calls.push(b.call('tasks.createFromParsed', { parsed, context: i % 2 ? { projectId: project } : {} }));
    if (calls.length >= 500) await Promise.all(calls.splice(0));
  }
  await Promise.all(calls);
  return (await b.call('tasks.createFromParsed', { parsed: { title: 'Фокус', dueDate: today, durationMin: 50 } })).id;
};

// ---- 1. Main-thread time per tick in the page ---------------------------------------------------

async function pageTicks() {
  const box = scratch('bench-focus');
  const server = await startServer(box.dir);
  const device = await startDevice('bench-focus-device', server.origin);
  const browser = await startBrowser();
  try {
    const page = await openDevice(browser.context, device);
    await signIn(page, { email: 'bench-focus@example.com', signUp: true });
    const t0 = Date.now();
    const taskId = await page.evaluate(makeTasks, TOTAL);
    const created = (Date.now() - t0) / 1000;
    await page.locator('[data-sync-icon="dot"]').waitFor({ timeout: 300000 });

    await page.evaluate((id) => {
      window.__ticks = 0;
      window.vorselBridge.on('focus.view', () => window.__ticks++);
      return window.vorselBridge.call('focus.attach', { taskId: id });
    }, taskId);
    await page.waitForURL(/\/timer$/);
    await page.locator('.vo-timer [data-toggle="pause"]').waitFor();
    // A few ticks to settle, then the measured ones.
    await waitFor('ticks', async () => (await page.evaluate(() => window.__ticks)) >= 3, { timeoutMs: 20000 });

    const cdp = await page.context().newCDPSession(page);
    await cdp.send('Performance.enable', { timeDomain: 'threadTicks' });
    const metrics = async () => Object.fromEntries((await cdp.send('Performance.getMetrics')).metrics.map((m) => [m.name, m.value]));
    const startTicks = await page.evaluate(() => window.__ticks);
    const before = await metrics();
    await waitFor(`${TICKS} ticks`, async () => (await page.evaluate(() => window.__ticks)) >= startTicks + TICKS, { timeoutMs: (TICKS + 30) * 1000, intervalMs: 250 });
    const after = await metrics();
    const ticks = (await page.evaluate(() => window.__ticks)) - startTicks;
    const per = (name) => ((after[name] - before[name]) * 1000) / ticks;
    const clock = await page.locator('.vo-timer [data-clock]').textContent();
    console.log(`account: ${TOTAL} tasks, created in ${created.toFixed(1)} s; timer page in sight, clock at ${clock}`);
    console.log(
      `main thread per tick: ${per('TaskDuration').toFixed(3)} ms (script ${per('ScriptDuration').toFixed(3)}, style ${per('RecalcStyleDuration').toFixed(3)}, layout ${per('LayoutDuration').toFixed(3)}) over ${ticks} ticks; goal ≤ 1 ms`,
    );
    console.log(`  (${load()})`);
  } finally {
    await browser.close();
    await device.stop();
    await server.stop();
    box.remove();
  }
}

// ---- 2. CPU of the whole program with a hidden main window ----------------------------------------

// Clock ticks of user and system time of `pid` and every process below it.
function treeTicks(pid) {
  const parents = new Map();
  for (const entry of readdirSync('/proc')) {
    if (!/^\d+$/.test(entry)) continue;
    try {
      const stat = readFileSync(`/proc/${entry}/stat`, 'utf8');
      const fields = stat.slice(stat.lastIndexOf(')') + 2).split(' ');
      parents.set(Number(entry), { ppid: Number(fields[1]), ticks: Number(fields[11]) + Number(fields[12]) });
    } catch {
      // the process ended meanwhile
    }
  }
  const inTree = (p) => {
    for (let at = p, hops = 0; at > 1 && hops < 64; at = parents.get(at)?.ppid ?? 0, hops++) if (at === pid) return true;
    return false;
  };
  let ticks = 0;
  let count = 0;
  const each = new Map();
  for (const [p, info] of parents) {
    if (inTree(p)) {
      ticks += info.ticks;
      count++;
      let name = String(p);
      try {
        name = readFileSync(`/proc/${p}/comm`, 'utf8').trim();
      } catch {}
      each.set(p, { name, ticks: info.ticks });
    }
  }
  return { ticks, count, each };
}

async function cpuShare(app) {
  const a = treeTicks(app.pid);
  const t = Date.now();
  await new Promise((r) => setTimeout(r, CPU_SECONDS * 1000));
  const b = treeTicks(app.pid);
  const seconds = (Date.now() - t) / 1000;
  // Linux counts 100 clock ticks per second.
  const share = (ticks) => (ticks / 100 / seconds) * 100;
  const parts = [...b.each.entries()]
    .map(([p, x]) => ({ name: x.name, percent: share(x.ticks - (a.each.get(p)?.ticks ?? 0)) }))
    .filter((x) => x.percent > 0)
    .sort((x, y) => y.percent - x.percent)
    .map((x) => `${x.name} ${x.percent.toFixed(2)} %`)
    .join(', ');
  return { percent: share(b.ticks - a.ticks), processes: b.count, parts };
}

async function hiddenCpu() {
  const xvfb = await startXvfb();
  const box = scratch('bench-focus-cpu');
  const env = { ...box.env, DISPLAY: xvfb.display, VORSEL_CONTROL_SOCKET: join(box.dir, 'control.sock') };
  const app = launch([], { env, cwd: box.dir });
  try {
    await waitForFile(env.VORSEL_CONTROL_SOCKET, 30000);
    const control = await connectControl(env.VORSEL_CONTROL_SOCKET);
    const run = async (script) => {
      const answer = await control.request({ op: 'eval', window: 'main', script });
      if (answer.error) throw new Error(`${script}: ${JSON.stringify(answer.error)}`);
      return answer.result;
    };
    await waitFor('the main page', async () => (await control.request({ op: 'state' })).windows.main?.paintedAt, { timeoutMs: 30000 });
    await run(`await window.vorselBridge.call('locale.set', { locale: 'ru' });
      const a = await window.vorselBridge.call('auth.signUpStart', { email: 'cpu@example.com', name: 'Тест', username: 'cpu', password: 'correct horse battery', consent: true });
      if (!a.codeless) throw new Error('the service asked for a code');
      setTimeout(() => location.reload(), 0); return true;`);
    // Loaded again with a language and a session, the window opens on Today.
    await waitFor('Today', async () => (await control.request({ op: 'eval', window: 'main', script: `return Boolean(document.querySelector('main[data-page="today"]:not([aria-busy])'))` })).result === true, { timeoutMs: 60000, intervalMs: 500 });
    const taskId = await run(`return await (${makeTasks.toString()})(${TOTAL});`);
    await waitFor('the sync to settle', async () => (await run(`return (await window.vorselBridge.call('sync.status'))?.pending`)) === 0, { timeoutMs: 300000, intervalMs: 500 });

    await control.request({ op: 'close', window: 'main' });
    await new Promise((r) => setTimeout(r, 3000));
    const idle = await cpuShare(app);
    await run(`await window.vorselBridge.call('focus.attach', { taskId: ${JSON.stringify(taskId)} }); return true;`);
    await control.request({ op: 'close', window: 'main' });
    await new Promise((r) => setTimeout(r, 3000));
    const running = await cpuShare(app);
    const view = await run(`return await window.vorselBridge.call('focus.view')`);
    control.close();
    console.log(`desktop program, main window hidden, ${TOTAL} tasks, ${CPU_SECONDS} s each (${running.processes} processes):`);
    console.log(`  CPU with the timer running: ${running.percent.toFixed(2)} % of one core (clock at ${view.clock}, ${view.toggle === 'pause' ? 'running' : 'not running'}); goal ≤ 1 %`);
    console.log(`    by process: ${running.parts}`);
    console.log(`  CPU idle, no timer: ${idle.percent.toFixed(2)} % of one core`);
    console.log(`    by process: ${idle.parts}`);
    console.log(`  (${load()})`);
  } finally {
    await app.stop();
    box.remove();
    xvfb.stop();
  }
}

const part = process.env.FOCUS_BENCH_PART;
if (part !== 'cpu') await pageTicks();
if (part !== 'page') await hiddenCpu();

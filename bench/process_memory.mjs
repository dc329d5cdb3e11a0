// The desktop program's memory as a whole: the proportional set size (Pss of
// /proc/PID/smaps_rollup) of the program and every process under it (WebKit's web and network
// processes), per process and in total, under Xvfb against a real vorsel-server on loopback.
// Beside it, the floor: a bare GTK window with one web view painting a static page
// (bench/webview_floor.c), with and without WebKit's compositing mode. The program is taken at four
// moments: started with no account; signed in to an empty account, on Today; with
// 10,000 tasks made through the bridge (the account of bench/quick_add.mjs) and in sync; and
// started again with that account, on Today. Goal: ≤ 250 MB in total with 10,000 tasks. TASKS sets
// the number of tasks. The libraries' share of PSS falls when other programs map the same ones
// (another WebKit program, a second run of this benchmark): compare figures of one run.
import { readFileSync, readdirSync } from 'node:fs';
import { basename, join } from 'node:path';
import { setTimeout as sleep } from 'node:timers/promises';

import { useBuildArgument } from './bench_lib.mjs';

useBuildArgument();

const { build, launch, scratch, waitFor, waitForFile } = await import('../e2e/lib/vorsel.mjs');
const { connectControl } = await import('../e2e/lib/control.mjs');
const { startXvfb } = await import('../e2e/lib/xvfb.mjs');
const { startServer } = await import('../e2e/lib/accounts.mjs');

const TOTAL = Number(process.env.TASKS ?? 10000);
const GOAL_MB = 250;
// How long the figures wait for the memory to settle after each step.
const SETTLE_MS = 3000;

const read = (path) => {
  try {
    return readFileSync(path, 'utf8');
  } catch {
    return null;
  }
};

// The process `root` and all its descendants, from the parent ids in /proc/PID/stat.
function processTree(root) {
  const children = new Map();
  for (const name of readdirSync('/proc')) {
    if (!/^\d+$/.test(name)) continue;
    const stat = read(`/proc/${name}/stat`);
    if (!stat) continue;
    // The command name may hold spaces and parentheses: the fields after it follow the last ")".
    const ppid = Number(stat.slice(stat.lastIndexOf(')') + 2).split(' ')[1]);
    if (!children.has(ppid)) children.set(ppid, []);
    children.get(ppid).push(Number(name));
  }
  const all = [];
  const queue = [root];
  while (queue.length) {
    const pid = queue.shift();
    all.push(pid);
    queue.push(...(children.get(pid) ?? []));
  }
  return all;
}

// Pss in MB of each process of the tree under `root`, with the program's name and how much of it
// is the process's own memory (anonymous), mapped files (the libraries) and shared memory.
function memoryOf(root) {
  const rows = [];
  for (const pid of processTree(root)) {
    const rollup = read(`/proc/${pid}/smaps_rollup`) ?? '';
    const field = (name) => {
      const m = rollup.match(new RegExp(`^${name}:\\s+(\\d+) kB`, 'm'));
      return m ? Number(m[1]) / 1024 : null;
    };
    const argv0 = (read(`/proc/${pid}/cmdline`) ?? '').split('\0')[0];
    rows.push({
      pid,
      name: basename(argv0) || `pid ${pid}`,
      mb: field('Pss'),
      anon: field('Pss_Anon'),
      file: field('Pss_File'),
      shmem: field('Pss_Shmem'),
    });
  }
  return rows;
}

const mb = (x) => (x === null ? '?' : x.toFixed(1));
const results = [];
function report(moment, root) {
  const rows = memoryOf(root);
  const total = rows.reduce((sum, r) => sum + (r.mb ?? 0), 0);
  results.push(`${moment}: ${total.toFixed(1)} MB PSS in total`);
  for (const r of rows) {
    if (r.mb === null) results.push(`  ${r.name} (${r.pid}): unreadable`);
    else results.push(`  ${r.name} (${r.pid}): ${mb(r.mb)} MB (anonymous ${mb(r.anon)}, files ${mb(r.file)}, shared ${mb(r.shmem)})`);
  }
  return total;
}

const xvfb = await startXvfb();
const box = scratch('bench-process-memory');
const service = await startServer(box.dir);
const env = {
  ...box.env,
  DISPLAY: xvfb.display,
  VORSEL_CONTROL_SOCKET: join(box.dir, 'control.sock'),
  VORSEL_SERVICE_ORIGIN: service.origin,
};
let app;
let control;

async function start() {
  app = launch([], { env, cwd: box.dir });
  await waitForFile(env.VORSEL_CONTROL_SOCKET, 60000);
  control = await connectControl(env.VORSEL_CONTROL_SOCKET);
  await waitFor('the main page', async () => (await control.request({ op: 'state' })).windows.main?.paintedAt, { timeoutMs: 60000 });
}

async function stop() {
  control?.close();
  control = undefined;
  await app?.stop();
  app = undefined;
}

async function run(script) {
  const answer = await control.request({ op: 'eval', window: 'main', script });
  if (answer.error) throw new Error(answer.error);
  return answer.result;
}

// Today shown, the account in sync (bounded), then a pause for the memory to settle.
async function settleOnToday(timeoutMs) {
  // A start with the account opens on the page it showed last, which is Today here.
  await waitFor('Today', () => run(`return !!document.querySelector('main[data-page="today"]:not([aria-busy])')`), { timeoutMs: 60000 });
  const synced = await waitFor('in sync', () => run(`return !!document.querySelector('[data-sync-icon="dot"]')`), {
    timeoutMs,
    intervalMs: 500,
  }).catch(() => false);
  await sleep(SETTLE_MS);
  return synced ? '' : ' (not yet in sync)';
}

let withTasks = 0;
try {
  for (const [what, extra] of [
    ['floor, a bare window with one web view', {}],
    ['floor without compositing mode (WEBKIT_DISABLE_COMPOSITING_MODE=1)', { WEBKIT_DISABLE_COMPOSITING_MODE: '1' }],
  ]) {
    const floorBox = scratch('bench-memory-floor');
    const floor = launch([], { env: { ...floorBox.env, DISPLAY: xvfb.display, VORSEL_TRACE_STARTUP: '1', ...extra }, path: join(build, 'bench', 'webview_floor') });
    try {
      await waitFor('the floor painted', () => floor.out.stderr.includes('first paint main'), { timeoutMs: 30000 });
      await sleep(SETTLE_MS);
      report(what, floor.pid);
    } finally {
      await floor.stop();
      floorBox.remove();
    }
  }

  await start();
  await sleep(SETTLE_MS);
  report('started, no account', app.pid);

  await run(
    `await window.vorselBridge.call('locale.set', { locale: 'ru' });
     await window.vorselBridge.call('auth.signUpStart', { email: 'bench-memory@example.com', name: 'Bench', username: 'bench-memory',
       password: 'correct horse battery', consent: true });
     setTimeout(() => { location.href = 'vorsel://app/today'; }, 0);
     return true;`,
  );
  report(`signed in, empty account, Today${await settleOnToday(60000)}`, app.pid);

  // Ten projects, a few tags, dated tasks around today (a hundred of them today) and an inbox.
  const t0 = Date.now();
  await run(
    `const b = window.vorselBridge;
     const projects = [];
     for (let i = 0; i < 10; i++) projects.push((await b.call('projects.create', { name: 'Проект ' + (i + 1), color: 'teal' })).id);
     window.__benchProjects = projects;
     return true;`,
  );
  for (let from = 0; from < TOTAL; from += 1000) {
    await run(
      `const b = window.vorselBridge;
       const projects = window.__benchProjects;
       const today = (await b.call('clock.today')).today;
       const day = (n) => {
         const [y, m, d] = today.split('-').map(Number);
         return new Date(Date.UTC(y, m - 1, d + n)).toISOString().slice(0, 10);
       };
       const calls = [];
       for (let i = ${from}; i < ${Math.min(from + 1000, TOTAL)}; i++) {
         const parsed = { title: 'Задача ' + (i + 1), priority: i % 4, tags: i % 7 === 0 ? [{ name: 'тег' + (i % 5) }] : [] };
         let context = {};
         if (i < 6000) context = { projectId: projects[i % 10] };
         if (i % 3 === 0) parsed.dueDate = day((i % 60) - 10);
         if (i < 100) parsed.dueDate = today;
         calls.push(b.call('tasks.createFromParsed', { parsed, context }));
         if (calls.length >= 500) await Promise.all(calls.splice(0));
       }
       await Promise.all(calls);
       return true;`,
    );
  }
  const created = ((Date.now() - t0) / 1000).toFixed(1);
  const note = await settleOnToday(300000);
  withTasks = Math.max(withTasks, report(`${TOTAL} tasks made in this run (${created} s), Today${note}`, app.pid));

  await stop();
  await start();
  withTasks = Math.max(withTasks, report(`${TOTAL} tasks, started again, Today${await settleOnToday(120000)}`, app.pid));
} finally {
  await stop();
  await service.stop();
  xvfb.stop();
  box.remove();
}
for (const line of results) console.log(line);
console.log(`with ${TOTAL} tasks, at most ${withTasks.toFixed(1)} MB PSS (goal ≤ ${GOAL_MB} MB)`);
console.log(`load average: ${readFileSync('/proc/loadavg', 'utf8').split(' ').slice(0, 3).join(' ')}`);

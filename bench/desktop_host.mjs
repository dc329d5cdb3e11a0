// Desktop host figures: cold start to the main window's first paint, beside its floor, and the
// bridge's call→reply round trip (p50, p99) inside a desktop window and over browser mode's
// WebSocket.
// The floor is bench/webview_floor.c: a bare GTK window with one web view painting a static page.
// It and the program start alternately in the same run, the same number of times, so the ratio of
// their medians holds on a busy machine. The program is also started with GLIBC_TUNABLES set,
// which spares it the start-over that puts its allocator settings in place (desktop/src/main.cpp):
// once with the huge pages turned off, once with its own settings already given; and the floor
// without WebKit's compositing mode.
// Goals: cold start ≤ 1.15 × the floor; round trip p50 ≤ 0.3 ms. STARTS sets the number of starts
// of each; ROUND_TRIPS=0 leaves the round trips out.
import { readFileSync } from 'node:fs';
import { join } from 'node:path';

import { median, useBuildArgument } from './bench_lib.mjs';

useBuildArgument();

const { build, launch, program, scratch, waitFor, waitForFile } = await import('../e2e/lib/vorsel.mjs');
const { connectControl } = await import('../e2e/lib/control.mjs');
const { startXvfb } = await import('../e2e/lib/xvfb.mjs');
const { startBrowser } = await import('../e2e/lib/browser.mjs');

const CALLS = 5000;
const STARTS = Number(process.env.STARTS ?? 7);
const floor = join(build, 'bench', 'webview_floor');
// The allocator settings the program starts over with (core/storage/allocator_tuning.h).
const ALLOCATOR_SETTINGS = 'glibc.malloc.hugetlb=1:glibc.malloc.top_pad=67108864:glibc.malloc.arena_max=2';

// Runs in the page: times `count` sequential calls of `cmd` after a warm-up. WebKit coarsens the
// page clock to whole milliseconds, so calls are timed in batches of 50 and each batch gives the
// per-call time of its calls; p50 and p99 are taken over the batches.
const roundTrips = async ({ cmd, count }) => {
  const b = window.vorselBridge;
  for (let i = 0; i < 200; i++) await b.call(cmd);
  const batch = 50;
  const times = [];
  for (let i = 0; i < count / batch; i++) {
    const t = performance.now();
    for (let k = 0; k < batch; k++) await b.call(cmd);
    times.push((performance.now() - t) / batch);
  }
  times.sort((x, y) => x - y);
  const at = (q) => times[Math.min(times.length - 1, Math.floor(q * times.length))];
  return { p50: at(0.5), p99: at(0.99) };
};

const fmt = (ms) => `${ms.toFixed(3)} ms`;

const xvfb = await startXvfb();
const results = [];
try {
  // Cold start: a fresh profile each time (no account, no window state), process start → first
  // paint, each of the programs below once per round, in a rotating order.
  const kinds = [
    { name: 'program', path: program, env: {} },
    { name: 'program, no huge pages', path: program, env: { GLIBC_TUNABLES: 'glibc.malloc.hugetlb=0' } },
    { name: 'program, settings given', path: program, env: { GLIBC_TUNABLES: ALLOCATOR_SETTINGS } },
    { name: 'floor', path: floor, env: {} },
    { name: 'floor, no compositing mode', path: floor, env: { WEBKIT_DISABLE_COMPOSITING_MODE: '1' } },
  ];
  const times = new Map(kinds.map((k) => [k.name, []]));
  // The program's traced steps, each as the time from process start, over its runs.
  const steps = new Map();
  for (let round = 0; round < STARTS; round++) {
    for (let j = 0; j < kinds.length; j++) {
      const kind = kinds[(round + j) % kinds.length];
      const box = scratch('bench-start');
      const env = {
        ...box.env,
        DISPLAY: xvfb.display,
        VORSEL_TRACE_STARTUP: '1',
        VORSEL_SERVICE_ORIGIN: 'http://127.0.0.1:9',
        ...kind.env,
      };
      const t0 = Date.now();
      const app = launch([], { env, cwd: box.dir, path: kind.path });
      const painted = await waitFor(`${kind.name}: first paint`, () => app.out.stderr.match(/first paint main at (\d+)/)?.[1], {
        intervalMs: 2,
        timeoutMs: 30000,
      });
      times.get(kind.name).push(Number(painted) - t0);
      if (kind.name === 'program') {
        for (const [, step, at] of app.out.stderr.matchAll(/^vorsel: (.+) at (\d+)$/gm)) {
          if (!steps.has(step)) steps.set(step, []);
          steps.get(step).push(Number(at) - t0);
        }
      }
      await app.stop();
      box.remove();
    }
  }
  const of = (name) => median(times.get(name));
  const line = (name) => `median ${of(name)} ms, best ${Math.min(...times.get(name))} ms`;
  const ratio = (a, b) => (of(a) / of(b)).toFixed(2);
  results.push(`cold start to first paint: ${line('program')} (${STARTS} runs; goal ≤ 1.15 × the floor)`);
  results.push(`  its steps (medians from process start): ${[...steps].map(([step, at]) => `${step} ${median(at)} ms`).join(', ')}`);
  results.push(`floor, a bare window with one web view: ${line('floor')} (${STARTS} runs)`);
  results.push(`cold start / floor: ${ratio('program', 'floor')} (goal ≤ 1.15)`);
  results.push(
    `floor without compositing mode (WEBKIT_DISABLE_COMPOSITING_MODE=1): ${line('floor, no compositing mode')}; ` +
      `cold start / this floor: ${ratio('program', 'floor, no compositing mode')}`,
  );
  const less = (name) => `${of('program') - of(name)} ms less than the program's median`;
  results.push(`cold start with GLIBC_TUNABLES=glibc.malloc.hugetlb=0 (no start-over, default allocator): ${line('program, no huge pages')}, ${less('program, no huge pages')}`);
  results.push(`cold start with the allocator settings already given (no start-over, same allocator): ${line('program, settings given')}, ${less('program, settings given')}`);

  // Inside a desktop window.
  if (process.env.ROUND_TRIPS !== '0') {
    const box = scratch('bench-window');
    const env = { ...box.env, DISPLAY: xvfb.display, VORSEL_CONTROL_SOCKET: join(box.dir, 'control.sock'), VORSEL_SERVICE_ORIGIN: 'http://127.0.0.1:9' };
    const app = launch([], { env, cwd: box.dir });
    await waitForFile(env.VORSEL_CONTROL_SOCKET);
    const control = await connectControl(env.VORSEL_CONTROL_SOCKET);
    await waitFor('main page', async () => (await control.request({ op: 'state' })).windows.main?.paintedAt);
    for (const cmd of ['app.info', 'hide_mini_timer']) {
      const script = `return await (${roundTrips.toString()})(${JSON.stringify({ cmd, count: CALLS })});`;
      const { result } = await control.request({ op: 'eval', window: 'main', script });
      results.push(`bridge round trip, window, ${cmd}: p50 ${fmt(result.p50)}, p99 ${fmt(result.p99)} (${CALLS} calls in batches of 50; goal p50 ≤ 0.3 ms)`);
    }
    control.close();
    await app.stop();
    box.remove();
  }

  // Browser mode over the WebSocket.
  if (process.env.ROUND_TRIPS !== '0') {
    const box = scratch('bench-serve');
    const server = launch(['--serve', '--service-origin', 'http://127.0.0.1:9'], { env: box.env });
    const address = await waitFor('address', () => server.out.stdout.match(/http:\/\/127\.0\.0\.1:\d+\/\?token=[0-9a-f]+/)?.[0]);
    const browser = await startBrowser();
    const page = await browser.context.newPage();
    await page.goto(address);
    await page.waitForFunction(() => window.vorselBridge !== undefined);
    for (const cmd of ['app.info', 'hide_mini_timer']) {
      const r = await page.evaluate(roundTrips, { cmd, count: CALLS });
      results.push(`bridge round trip, socket, ${cmd}: p50 ${fmt(r.p50)}, p99 ${fmt(r.p99)} (${CALLS} calls in batches of 50; goal p50 ≤ 0.3 ms)`);
    }
    await browser.close();
    await server.stop();
    box.remove();
  }
} finally {
  xvfb.stop();
}
for (const line of results) console.log(line);
console.log(`load average: ${readFileSync('/proc/loadavg', 'utf8').split(' ').slice(0, 3).join(' ')}`);

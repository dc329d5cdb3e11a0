// Desktop host figures: cold start to the main window's first paint, and the bridge's call→reply
// round trip (p50, p99) inside a desktop window and over browser mode's WebSocket.
// Goals: round trip p50 ≤ 0.3 ms; cold start ≤ 400 ms to first paint.
import { join } from 'node:path';

import { median, useBuildArgument } from './bench_lib.mjs';

useBuildArgument();

const { launch, scratch, waitFor, waitForFile } = await import('../e2e/lib/vorsel.mjs');
const { connectControl } = await import('../e2e/lib/control.mjs');
const { startXvfb } = await import('../e2e/lib/xvfb.mjs');
const { startBrowser } = await import('../e2e/lib/browser.mjs');

const CALLS = 5000;
const STARTS = 7;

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
  // Cold start: a fresh profile each time (no account, no window state), process start → first paint.
  const starts = [];
  for (let i = 0; i < STARTS; i++) {
    const box = scratch('bench-start');
    const env = { ...box.env, DISPLAY: xvfb.display, VORSEL_TRACE_STARTUP: '1', VORSEL_SERVICE_ORIGIN: 'http://127.0.0.1:9' };
    const t0 = Date.now();
    const app = launch([], { env, cwd: box.dir });
    const painted = await waitFor('first paint', () => app.out.stderr.match(/first paint main at (\d+)/)?.[1], { intervalMs: 2 });
    starts.push(Number(painted) - t0);
    await app.stop();
    box.remove();
  }
  results.push(`cold start to first paint: median ${median(starts)} ms, best ${Math.min(...starts)} ms (${STARTS} runs; goal ≤ 400 ms)`);

  // Inside a desktop window.
  {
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
  {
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

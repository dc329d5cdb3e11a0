// Applying an appearance change in headless Chromium over browser mode, on a project page showing
// 1,000 task rows: the browser's own work for one change (style recalculation, layout, pre-paint,
// paint and layerizing on the main thread), read from a performance trace. Goal ≤ 16 ms.
// The looks are computed by the engine beforehand; what is timed is the page taking them in.
import { loadavg, cpus } from 'node:os';

import { quantile, useBuildArgument } from './bench_lib.mjs';

useBuildArgument();

const { scratch } = await import('../e2e/lib/vorsel.mjs');
const { openDevice, signIn, startDevice, startServer } = await import('../e2e/lib/accounts.mjs');
const { startBrowser } = await import('../e2e/lib/browser.mjs');

const ROWS = 1000;
const ROUNDS = 15;
const STAGES = new Set(['UpdateLayoutTree', 'Layout', 'PrePaint', 'Paint', 'Layerize', 'UpdateLayer', 'UpdateLayerTree']);

const fmt = (ms) => `${ms.toFixed(1)} ms`;

// The looks cycled through: scheme, base, accent, pearl and density each change somewhere.
const looks = [
  { scheme: 'dark', base: 'midnight', accent: 'ocean', pearl: [], density: 'compact' },
  { scheme: 'light', base: 'sepia', accent: 'ember', pearl: ['volt', 'iris'], density: 'comfortable' },
  { scheme: 'dark', base: 'oled', accent: '#3a7bff', pearl: [], density: 'spacious' },
  { scheme: 'light', base: 'classic', accent: 'volt', pearl: [], density: 'comfortable' },
];

async function traceOf(cdp, run) {
  const events = [];
  const collect = (e) => events.push(...e.value);
  cdp.on('Tracing.dataCollected', collect);
  await cdp.send('Tracing.start', { categories: 'devtools.timeline,disabled-by-default-devtools.timeline', transferMode: 'ReportEvents' });
  await run();
  const done = new Promise((r) => cdp.once('Tracing.tracingComplete', r));
  await cdp.send('Tracing.end');
  await done;
  cdp.off('Tracing.dataCollected', collect);
  return events;
}

const box = scratch('bench-look');
const server = await startServer(box.dir);
const device = await startDevice('bench-look-device', server.origin);
const browser = await startBrowser();
try {
  const page = await openDevice(browser.context, device);
  await page.setViewportSize({ width: 1280, height: 900 });
  await signIn(page, { email: 'look@example.com', signUp: true });
  const projectId = await page.evaluate(async (n) => {
    const b = window.vorselBridge;
    const id = (await b.call('projects.create', { name: 'Тысяча задач', color: 'ocean' })).id;
    const calls = [];
    for (let i = 0; i < n; i++) {
      calls.push(b.call('tasks.createFromParsed', { parsed: { title: `Задача ${i + 1}`, priority: i % 4 }, context: { projectId: id } }));
      if (calls.length >= 250) await Promise.all(calls.splice(0));
    }
    await Promise.all(calls);
    return id;
  }, ROWS);
  await page.locator('[data-sync-icon="dot"]').waitFor({ timeout: 300000 });
  await page.evaluate((id) => {
    history.pushState(null, '', `/projects/${id}`);
    dispatchEvent(new PopStateEvent('popstate'));
  }, projectId);
  await page.locator('main[data-page="project"]:not([aria-busy]) li.vo-task-row').first().waitFor({ timeout: 60000 });
  const shown = await page.locator('main li.vo-task-row').count();

  // Each look as the engine computes it, so the timed part is the page's alone.
  const computed = [];
  for (const look of looks) {
    await page.evaluate((patch) => window.vorselBridge.call('preferences.update', { patch }), look);
    computed.push(await page.evaluate(() => window.vorselBridge.call('appearance.get', { systemDark: false, systemReducedMotion: false })));
  }
  await page.waitForTimeout(500);

  const cdp = await browser.context.newCDPSession(page);
  const perChange = [];
  const stageTotals = {};
  for (let round = 0; round < ROUNDS; round++) {
    const look = computed[round % computed.length];
    const events = await traceOf(cdp, () =>
      page.evaluate(
        (a) =>
          new Promise((done) => {
            const root = document.documentElement;
            performance.mark('look-start');
            for (const [name, value] of Object.entries(a.tokens)) root.style.setProperty(name, value);
            for (const [name, value] of Object.entries(a.attributes)) {
              if (value === null) root.removeAttribute(`data-${name}`);
              else root.setAttribute(`data-${name}`, value);
            }
            root.style.colorScheme = a.scheme;
            // Two frames later the change has been painted.
            requestAnimationFrame(() => requestAnimationFrame(() => done()));
          }),
        look,
      ),
    );
    let total = 0;
    for (const e of events) {
      if (e.ph !== 'X' || !STAGES.has(e.name) || !e.dur) continue;
      total += e.dur / 1000;
      stageTotals[e.name] = (stageTotals[e.name] ?? 0) + e.dur / 1000;
    }
    perChange.push(total);
    await page.waitForTimeout(100);
  }
  const median = quantile(perChange, 0.5);
  console.log(`project page with ${shown} task rows listed (${ROWS} made)`);
  console.log(
    `one appearance change, style recalculation + layout + paint on the main thread: median ${fmt(median)}, p90 ${fmt(quantile(perChange, 0.9))}, best ${fmt(Math.min(...perChange))} (${ROUNDS} changes; goal ≤ 16 ms: ${median <= 16 ? 'met' : 'missed'})`,
  );
  console.log(
    `by stage, mean per change: ${Object.entries(stageTotals)
      .map(([k, v]) => `${k} ${fmt(v / ROUNDS)}`)
      .join(', ')}`,
  );
  console.log(`machine: ${cpus().length} cores, load average ${loadavg().map((l) => l.toFixed(1)).join(' / ')} (1, 5, 15 min)`);
} finally {
  await browser.close();
  await device.stop();
  await server.stop();
  box.remove();
}

// The notes cloud in headless Chromium over browser mode, with 1,000 cloud notes joined by about
// 1,500 links:
//
//   - panning (3 s of pointer drags over empty canvas) and zooming (3 s of wheel steps), frame
//     times from requestAnimationFrame (goal ≥ 55 frames a second);
//   - dragging one card: main-thread work per frame, from Chromium's own task counter
//     (goal ≤ 8 ms).
//
// Each is measured with the notes floating and the live background on (the defaults) and with both
// motions off. The account's notes are pushed to the service by another client of the account and
// pulled by the device.
import { randomUUID } from 'node:crypto';
import { loadavg } from 'node:os';
import { join } from 'node:path';

import { median, post, quantile, sessionToken, useBuildArgument, uuid7 } from './bench_lib.mjs';

useBuildArgument();

const { launch, scratch, waitFor } = await import('../e2e/lib/vorsel.mjs');
const { startBrowser } = await import('../e2e/lib/browser.mjs');
const { startService } = await import('../e2e/lib/service.mjs');

const NOTES = 1000;
const LINKS = 1500;
const SECONDS = 3;

let seed = 7;
const random = (n) => {
  seed = (seed * 1103515245 + 12345) & 0x7fffffff;
  return seed % n;
};
const words = 'план идея дача отчёт проект встреча книга поездка ремонт подарки список мысли idea plan draft notes trip garden'.split(' ');
const phrase = (n) => Array.from({ length: n }, () => words[random(words.length)]).join(' ');

const box = scratch('bench-cloud');
const service = await startService(join(box.dir, 'service'), { extra: ['--codeless', '--rate-limit-address', '0', '--rate-limit-account', '0'] });
const browser = await startBrowser();
let program;
try {
  program = launch(['--serve', '--service-origin', service.origin], { env: box.env });
  const address = await waitFor('the printed address', () => program.out.stdout.match(/http:\/\/127\.0\.0\.1:\d+\/\?token=[0-9a-f]+/)?.[0]);
  const page = await browser.context.newPage();
  await page.setViewportSize({ width: 1280, height: 820 });
  await page.goto(address);
  await page.locator('[data-screen]').first().waitFor();
  await page.evaluate(() => window.vorselBridge.call('locale.set', { locale: 'ru' }));
  await page.evaluate(() =>
    window.vorselBridge.call('auth.signUpStart', { name: 'Bench', username: 'bench', email: 'cloud@example.org', password: 'Correct-Horse-9', consent: true }),
  );
  const token = sessionToken(box.env.XDG_CONFIG_HOME);

  // Notes on a loose grid of 40 columns; each links to one or two notes made before it, so no pair
  // links both ways.
  const ids = [];
  const envelopes = [];
  for (let i = 0; i < NOTES; i++) {
    const id = uuid7();
    ids.push(id);
    const x = (i % 40) * 300 + random(60);
    const y = Math.floor(i / 40) * 220 + random(60);
    envelopes.push({ name: 'note.create', args: { id, title: phrase(1 + random(3)), body: `${phrase(6 + random(20))}\n${phrase(10)}`, sortKey: `a${String(i).padStart(5, '0')}`, space: 'cloud', cloudX: x, cloudY: y } });
  }
  let links = 0;
  for (let i = 1; i < NOTES && links < LINKS; i++) {
    const targets = new Set([i - 1 - random(Math.min(i, 45))]);
    if (i % 2 === 0 && i > 2) targets.add(i - 1 - random(Math.min(i, 45)));
    links += targets.size;
    envelopes.push({ name: 'note.update', args: { id: ids[i], patch: { linkedIds: [...targets].map((t) => ids[t]) } } });
  }
  const clientId = randomUUID();
  const at = new Date().toISOString();
  for (let i = 0; i < envelopes.length; i += 300) {
    const mutations = envelopes.slice(i, i + 300).map((e, k) => ({ id: uuid7(), seq: i + k + 1, name: e.name, args: e.args, at }));
    const answer = await post(service.origin, '/api/v1/sync/push', token, { clientId, protocolVersion: 1, mutations });
    if (answer.results.some((r) => r.status === 'rejected')) throw new Error(`rejected: ${JSON.stringify(answer.results.find((r) => r.status === 'rejected'))}`);
  }
  await page.goto(new URL('/today', page.url()).href);
  await page.locator('[data-screen="shell"]').waitFor({ timeout: 60000 });
  const scene = () => page.evaluate(() => window.vorselBridge.call('query.run', { query: 'notes.cloud', params: {} }));
  await waitFor('the pull', async () => (await scene()).links.length >= links, { timeoutMs: 300000, intervalMs: 1000 });
  const pulled = await scene();
  console.log(`${pulled.notes.length} cloud notes with ${pulled.links.length} links pulled; load average ${loadavg()[0].toFixed(2)}`);

  await page.evaluate(() => {
    history.pushState(null, '', '/notes');
    dispatchEvent(new PopStateEvent('popstate'));
  });
  await page.locator('main[data-page="notes"]:not([aria-busy])').waitFor();
  await page.locator('[data-space-choice="cloud"]').click();
  await page.locator('[data-cloud][data-cloud-ready]').waitFor();
  const cdp = await page.context().newCDPSession(page);
  await cdp.send('Performance.enable');

  // Frame intervals while `work` runs.
  const frames = async (work) => {
    await page.evaluate(() => {
      window.__frames = [];
      let last = performance.now();
      const step = (now) => {
        window.__frames.push(now - last);
        last = now;
        window.__frameLoop = requestAnimationFrame(step);
      };
      window.__frameLoop = requestAnimationFrame(step);
    });
    await work();
    return page.evaluate(() => {
      cancelAnimationFrame(window.__frameLoop);
      return window.__frames.slice(1);
    });
  };
  const fps = (xs) => 1000 / (xs.reduce((a, b) => a + b, 0) / xs.length);
  const report = (what, xs) =>
    console.log(
      `${what}: ${fps(xs).toFixed(1)} frames/s (median frame ${median(xs).toFixed(1)} ms, p90 ${quantile(xs, 0.9).toFixed(1)} ms, worst ${Math.max(...xs).toFixed(1)} ms, ${xs.length} frames); goal ≥ 55: ${fps(xs) >= 55 ? 'met' : 'MISSED'}`,
    );

  // A point of empty canvas near the view's middle.
  const emptySpot = () =>
    page.evaluate(() => {
      const r = document.querySelector('[data-cloud-canvas]').getBoundingClientRect();
      for (let y = r.top + r.height / 2; y < r.bottom - 20; y += 7) {
        for (let x = r.left + 80; x < r.right - 80; x += 11) {
          const el = document.elementFromPoint(x, y);
          if (el && el.matches('[data-cloud-canvas], .vo-cloud__world, .vo-cloud__sky')) return { x, y };
        }
      }
      return null;
    });

  // Each run starts from the same view: the notes' top-left corner at 100% (the cloud reads its
  // camera when it opens).
  const reopen = async () => {
    await page.evaluate(() => window.vorselBridge.call('storage.set', { key: 'vorsel:cloudCamera', value: JSON.stringify({ cx: 600, cy: 400, zoom: 1 }) }));
    await page.reload();
    await page.locator('[data-cloud][data-cloud-ready]').waitFor({ timeout: 60000 });
    await page.locator('[data-cloud-note]').first().waitFor();
  };

  const run = async (label) => {
    await reopen();
    const start = await emptySpot();
    if (!start) throw new Error('no empty canvas to press');
    const panning = await frames(async () => {
      await page.mouse.move(start.x, start.y);
      await page.mouse.down();
      const t0 = Date.now();
      let i = 0;
      while (Date.now() - t0 < SECONDS * 1000) {
        i++;
        await page.mouse.move(start.x + 250 * Math.sin(i / 20), start.y + 120 * Math.cos(i / 27));
      }
      await page.mouse.up();
    });
    report(`${label}, panning`, panning);

    const zooming = await frames(async () => {
      await page.mouse.move(start.x, start.y);
      const t0 = Date.now();
      let i = 0;
      while (Date.now() - t0 < SECONDS * 1000) {
        i++;
        await page.mouse.wheel(0, Math.sin(i / 15) * 60);
      }
    });
    report(`${label}, zooming`, zooming);
    await reopen();

    // One card dragged about for 3 s: Chromium's main-thread task time divided by the frames drawn.
    const card = await page.evaluate(() => {
      const view = document.querySelector('[data-cloud-canvas]').getBoundingClientRect();
      for (const el of document.querySelectorAll('[data-cloud-note]')) {
        const r = el.getBoundingClientRect();
        if (r.left > view.left + 100 && r.right < view.right - 300 && r.top > view.top + 100 && r.bottom < view.bottom - 200) return { x: r.left + r.width / 2, y: r.top + r.height / 2 };
      }
      return null;
    });
    if (!card) throw new Error('no card in view to drag');
    const metric = async () => Object.fromEntries((await cdp.send('Performance.getMetrics')).metrics.map((m) => [m.name, m.value]));
    let before;
    let after;
    const dragging = await frames(async () => {
      await page.mouse.move(card.x, card.y);
      await page.mouse.down();
      await page.mouse.move(card.x + 10, card.y + 10);
      before = await metric();
      const t0 = Date.now();
      let i = 0;
      while (Date.now() - t0 < SECONDS * 1000) {
        i++;
        await page.mouse.move(card.x + 10 + 150 * Math.sin(i / 25), card.y + 10 + 80 * Math.cos(i / 31));
      }
      after = await metric();
      await page.keyboard.press('Escape');
      await page.mouse.move(card.x, card.y);
      await page.mouse.up();
    });
    const taskMs = ((after.TaskDuration - before.TaskDuration) * 1000) / dragging.length;
    const scriptMs = ((after.ScriptDuration - before.ScriptDuration) * 1000) / dragging.length;
    const styleLayoutMs = ((after.RecalcStyleDuration - before.RecalcStyleDuration + after.LayoutDuration - before.LayoutDuration) * 1000) / dragging.length;
    console.log(
      `${label}, dragging one card: ${taskMs.toFixed(2)} ms of main-thread work per frame (script ${scriptMs.toFixed(2)} ms, style and layout ${styleLayoutMs.toFixed(2)} ms; ${fps(dragging).toFixed(1)} frames/s); goal ≤ 8 ms: ${taskMs <= 8 ? 'met' : 'MISSED'}`,
    );
  };

  await run('floating and live background on');
  await page.evaluate(() => window.vorselBridge.call('preferences.update', { patch: { motion: { all: true, off: ['cloudFloat', 'cloudSky'], on: [] } } }));
  await page.waitForFunction(() => (document.documentElement.dataset.motionOff ?? '').includes('cloudFloat'));
  await run('floating and live background off');
  console.log(`load average at the end ${loadavg()[0].toFixed(2)}`);
} finally {
  await browser.close();
  await program?.stop();
  await service.stop();
  box.remove();
}

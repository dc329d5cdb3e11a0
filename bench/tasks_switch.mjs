// Task pages in headless Chromium over browser mode, with an account of 10,000 tasks: switching from
// Today to a project of 1,000 tasks, measured from the navigation to the first paint of the
// project's rows. Goal ≤ 100 ms. Also prints the engine's time for the project query alone and the
// switch back to Today.
import { loadavg, cpus } from 'node:os';

import { quantile, useBuildArgument } from './bench_lib.mjs';

useBuildArgument();

const { scratch } = await import('../e2e/lib/vorsel.mjs');
const { openDevice, signIn, startDevice, startServer } = await import('../e2e/lib/accounts.mjs');
const { startBrowser } = await import('../e2e/lib/browser.mjs');

const TOTAL = 10000;
const IN_PROJECT = 1000;
const ROUNDS = 21;

const fmt = (ms) => `${ms.toFixed(1)} ms`;

// Runs in the page: goes to `path` and resolves with the time until the frame after the first row
// of `page` was drawn.
const switchTo = ({ path, page }) =>
  new Promise((done) => {
    const selector = `main[data-page="${page}"]:not([aria-busy]) li.vo-task-row, main[data-page="${page}"]:not([aria-busy]) [data-empty]`;
    const t0 = performance.now();
    const painted = () => requestAnimationFrame(() => setTimeout(() => done(performance.now() - t0), 0));
    const observer = new MutationObserver(() => {
      if (!document.querySelector(selector)) return;
      observer.disconnect();
      painted();
    });
    observer.observe(document.body, { childList: true, subtree: true, attributes: true });
    history.pushState(null, '', path);
    dispatchEvent(new PopStateEvent('popstate'));
  });

const box = scratch('bench-tasks');
const server = await startServer(box.dir);
const device = await startDevice('bench-tasks-device', server.origin);
const browser = await startBrowser();
try {
  const page = await openDevice(browser.context, device);
  await signIn(page, { email: 'bench@example.com', signUp: true });
  await page.evaluate(() => {
    history.pushState(null, '', '/settings');
    dispatchEvent(new PopStateEvent('popstate'));
  });

  // The account: one project of 1,000 tasks in three sections, nine more projects, dated tasks
  // around today and an inbox.
  const t0 = Date.now();
  const projectId = await page.evaluate(
    async ({ total, inProject }) => {
      const b = window.vorselBridge;
      const today = (await b.call('clock.today')).today;
      const day = (n) => {
        const [y, m, d] = today.split('-').map(Number);
        return new Date(Date.UTC(y, m - 1, d + n)).toISOString().slice(0, 10);
      };
      const big = (await b.call('projects.create', { name: 'Большой проект', color: 'ocean' })).id;
      const sections = [];
      for (const name of ['Дизайн', 'Разработка', 'Запуск']) sections.push((await b.call('sections.create', { projectId: big, name })).id);
      const others = [];
      for (let i = 0; i < 9; i++) others.push((await b.call('projects.create', { name: `Проект ${i + 1}`, color: 'teal' })).id);
      const calls = [];
      for (let i = 0; i < total; i++) {
        let context = {};
        const parsed = { title: `Задача ${i + 1}`, priority: i % 4 };
        if (i < inProject) {
          context = { projectId: big, sectionId: i % 4 === 0 ? null : sections[i % 3] };
          if (i % 5 === 0) parsed.dueDate = day((i % 20) - 5);
        } else if (i < inProject + 6000) {
          context = { projectId: others[i % 9] };
          if (i % 3 === 0) parsed.dueDate = day((i % 60) - 10);
        } else if (i < inProject + 8000) {
          parsed.dueDate = day((i % 30) - 3);
        }
        calls.push(b.call('tasks.createFromParsed', { parsed, context }));
        if (calls.length >= 500) await Promise.all(calls.splice(0));
      }
      await Promise.all(calls);
      return big;
    },
    { total: TOTAL, inProject: IN_PROJECT },
  );
  const created = Date.now() - t0;

  // The new tasks go up to the service first; figures taken while the engine is still pushing them
  // would measure the sync, not the page. Wait until it reports itself settled and a bridge call
  // answers at once again.
  await page.locator('[data-sync-icon="dot"]').waitFor({ timeout: 300000 });
  const settled = await page.evaluate(async () => {
    const started = performance.now();
    for (let round = 0; round < 600; round++) {
      const t = performance.now();
      await window.vorselBridge.call('clock.today');
      if (performance.now() - t < 5) return performance.now() - started;
      await new Promise((r) => setTimeout(r, 200));
    }
    return performance.now() - started;
  });

  await page.evaluate(() => {
    history.pushState(null, '', '/today');
    dispatchEvent(new PopStateEvent('popstate'));
  });
  await page.locator('main[data-page="today"]:not([aria-busy])').waitFor({ timeout: 60000 });

  const forward = [];
  const back = [];
  for (let i = 0; i < ROUNDS; i++) {
    forward.push(await page.evaluate(switchTo, { path: `/projects/${projectId}`, page: 'project' }));
    await page.waitForTimeout(150);
    back.push(await page.evaluate(switchTo, { path: '/today', page: 'today' }));
    await page.waitForTimeout(150);
  }
  const rows = await page.evaluate(
    async (id) => {
      const r = await window.vorselBridge.call('query.run', { query: 'tasks.project', params: { projectId: id } });
      return r.groups.reduce((n, g) => n + g.rows.length, 0);
    },
    projectId,
  );
  const engine = await page.evaluate(async (id) => {
    const times = [];
    for (let i = 0; i < 30; i++) {
      const t = performance.now();
      await window.vorselBridge.call('query.run', { query: 'tasks.project', params: { projectId: id } });
      times.push(performance.now() - t);
    }
    times.sort((a, b) => a - b);
    return times[15];
  }, projectId);

  const ping = await page.evaluate(async () => {
    const times = [];
    for (let i = 0; i < 30; i++) {
      const t = performance.now();
      await window.vorselBridge.call('clock.today');
      times.push(performance.now() - t);
    }
    times.sort((a, b) => a - b);
    return times[15];
  });

  console.log(`account: ${TOTAL} tasks (${IN_PROJECT} in the project, ${rows} of them listed), created in ${(created / 1000).toFixed(1)} s, synced ${(settled / 1000).toFixed(1)} s later`);
  console.log(`Today → project of ${IN_PROJECT} tasks, to first paint: median ${fmt(quantile(forward, 0.5))}, p90 ${fmt(quantile(forward, 0.9))}, best ${fmt(Math.min(...forward))} (${ROUNDS} runs; goal ≤ 100 ms)`);
  console.log(`project → Today, to first paint: median ${fmt(quantile(back, 0.5))}, p90 ${fmt(quantile(back, 0.9))}`);
  console.log(`tasks.project query over the bridge (compute, send, parse): median ${fmt(engine)}`);
  console.log(`a bridge call that does nothing (clock.today): median ${fmt(ping)}`);
  // On a shared machine the figures above are wall-clock times under whatever else runs.
  console.log(`machine: ${cpus().length} cores, load average ${loadavg().map((l) => l.toFixed(1)).join(' / ')} (1, 5, 15 min)`);
} finally {
  await browser.close();
  await device.stop();
  await server.stop();
  box.remove();
}

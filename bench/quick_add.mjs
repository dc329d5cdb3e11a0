// The quick-add field in headless Chromium over browser mode, with an account of 10,000 tasks:
// (1) a keystroke that completes a token ("завтра") to the frame after it is drawn highlighted,
// goal ≤ 16 ms; (2) Enter to the frame after the new row is drawn on Today, goal ≤ 50 ms. Prints
// the median, the 90th percentile and the best of each, and the parse call alone. TASKS sets the
// number of tasks; VERBOSE=1 prints every round.
import { quantile, useBuildArgument } from './bench_lib.mjs';

useBuildArgument();

const { scratch } = await import('../e2e/lib/vorsel.mjs');
const { openDevice, signIn, startDevice, startServer } = await import('../e2e/lib/accounts.mjs');
const { startBrowser } = await import('../e2e/lib/browser.mjs');

const TOTAL = Number(process.env.TASKS ?? 10000);
const ROUNDS = 31;

const fmt = (ms) => `${ms.toFixed(1)} ms`;
const summary = (xs) => `median ${fmt(quantile(xs, 0.5))}, p90 ${fmt(quantile(xs, 0.9))}, best ${fmt(Math.min(...xs))}`;

// Runs in the page once the field holds the text with the caret at its end: arms a watch for the
// highlight of `kind` over `word`; its promise (window.__measured) resolves with the time from the
// next key to the frame after the highlight was drawn.
const armHighlight = ({ kind, word }) => {
  window.__measured = new Promise((done) => {
    const field = document.querySelector('[data-quick-add="today"]');
    const input = field.querySelector('input.vo-quickadd__input');
    // A letter outside the US layout comes as text input without a keydown: the first of the two
    // starts the clock.
    let t0 = 0;
    const onKey = () => {
      if (!t0) t0 = performance.now();
      input.removeEventListener('keydown', onKey, true);
      input.removeEventListener('beforeinput', onKey, true);
    };
    input.addEventListener('keydown', onKey, true);
    input.addEventListener('beforeinput', onKey, true);
    const found = () => [...field.querySelectorAll(`mark[data-kind="${kind}"]`)].some((m) => m.textContent === word);
    const observer = new MutationObserver(() => {
      if (!t0 || !found()) return;
      observer.disconnect();
      requestAnimationFrame(() => setTimeout(() => done(performance.now() - t0), 0));
    });
    observer.observe(field, { childList: true, subtree: true, characterData: true });
  });
};

// Arms a watch for a row titled `title` on the page; its promise resolves with the time from
// Enter's keydown to the frame after the row was drawn.
const armRow = ({ title }) => {
  window.__measured = new Promise((done) => {
    const input = document.querySelector('[data-quick-add="today"] input.vo-quickadd__input');
    let t0 = 0;
    const onKey = (e) => {
      if (e.key !== 'Enter') return;
      t0 = performance.now();
      input.removeEventListener('keydown', onKey, true);
    };
    input.addEventListener('keydown', onKey, true);
    const found = () => [...document.querySelectorAll('main .vo-task-row__title')].some((n) => n.textContent === title);
    const observer = new MutationObserver(() => {
      if (!t0 || !found()) return;
      observer.disconnect();
      requestAnimationFrame(() => setTimeout(() => done(performance.now() - t0), 0));
    });
    observer.observe(document.querySelector('main'), { childList: true, subtree: true, characterData: true });
  });
};

// The arming runs to its end before the key is sent; the figure is read afterwards.
const measuredTime = () => page.evaluate(() => window.__measured);

// A measurement that never comes ends the run with what the page shows.
let page;
async function within(promise, what, ms = 10000) {
  let timer;
  const late = new Promise((_, fail) => (timer = setTimeout(() => fail(new Error(`no sign of ${what} after ${ms} ms`)), ms)));
  try {
    return await Promise.race([promise, late]);
  } catch (e) {
    const shown = await page
      .evaluate(() => ({
        field: document.querySelector('[data-quick-add="today"] input.vo-quickadd__input')?.value,
        message: document.querySelector('[data-quick-add="today"] .vo-quickadd__message')?.textContent ?? null,
        rows: [...document.querySelectorAll('main .vo-task-row__title')].slice(0, 5).map((n) => n.textContent),
      }))
      .catch(() => null);
    throw new Error(`${e.message}; the page shows ${JSON.stringify(shown)}`);
  } finally {
    clearTimeout(timer);
  }
}

const box = scratch('bench-quick-add');
const server = await startServer(box.dir);
const device = await startDevice('bench-quick-add-device', server.origin);
const browser = await startBrowser();
try {
  page = await openDevice(browser.context, device);
  page.on('pageerror', (e) => console.error('pageerror', e.message));
  await page.setViewportSize({ width: 1280, height: 900 });
  await signIn(page, { email: 'bench-quick-add@example.com', signUp: true });
  await page.evaluate(() => {
    history.pushState(null, '', '/settings');
    dispatchEvent(new PopStateEvent('popstate'));
  });

  // The account: ten projects, a few tags, dated tasks around today (a hundred of them today) and
  // an inbox, 10,000 tasks in all.
  const t0 = Date.now();
  await page.evaluate(
    async ({ total }) => {
      const b = window.vorselBridge;
      const today = (await b.call('clock.today')).today;
      const day = (n) => {
        const [y, m, d] = today.split('-').map(Number);
        return new Date(Date.UTC(y, m - 1, d + n)).toISOString().slice(0, 10);
      };
      const projects = [];
      for (let i = 0; i < 10; i++) projects.push((await b.call('projects.create', { name: `Проект ${i + 1}`, color: 'teal' })).id);
      const calls = [];
      for (let i = 0; i < total; i++) {
        const parsed = { title: `Задача ${i + 1}`, priority: i % 4, tags: i % 7 === 0 ? [{ name: `тег${i % 5}` }] : [] };
        let context = {};
        if (i < 6000) context = { projectId: projects[i % 10] };
        if (i % 3 === 0) parsed.dueDate = day((i % 60) - 10);
        if (i < 100) parsed.dueDate = today;
        calls.push(b.call('tasks.createFromParsed', { parsed, context }));
        if (calls.length >= 500) await Promise.all(calls.splice(0));
      }
      await Promise.all(calls);
    },
    { total: TOTAL },
  );
  const created = Date.now() - t0;
  if (process.env.VERBOSE) console.error('created in', created);

  await page.evaluate(() => {
    history.pushState(null, '', '/today');
    dispatchEvent(new PopStateEvent('popstate'));
  });
  await page.locator('main[data-page="today"]:not([aria-busy])').waitFor({ timeout: 60000 });
  // The first push of 10,000 changes and the pulls after it keep the engine busy for a while; the
  // figures are taken once the account is in sync.
  await page.locator('[data-sync-icon="dot"]').waitFor({ timeout: 900000 });
  await page.waitForTimeout(2000);
  const settled = Date.now() - t0;
  if (process.env.VERBOSE) console.error('in sync after', settled);
  const input = page.locator('[data-quick-add="today"] input.vo-quickadd__input');
  await input.click();
  if (process.env.VERBOSE) console.error('today shown');

  // (1) The last letter of "завтра" makes it a date.
  const highlight = [];
  for (let i = 0; i < ROUNDS; i++) {
    await input.fill(`позвонить Ивану ${i} в 18:00 завтр`);
    await page.locator('[data-quick-add="today"] mark[data-kind="time"]').waitFor();
    await page.waitForTimeout(30);
    // `fill` leaves the caret at the end.
    await page.evaluate(armHighlight, { kind: 'date', word: 'завтра' });
    await page.keyboard.type('а');
    highlight.push(await within(measuredTime(), 'the date highlight'));
    if (process.env.VERBOSE) console.error('round', i, highlight.at(-1));
  }

  // (2) Enter on a line with a date, a time and a tag; the new row shows on Today.
  await input.fill('');
  const enter = [];
  for (let i = 0; i < ROUNDS; i++) {
    const title = `Новая задача ${i + 1}`;
    await input.fill(`${title} #замер сегодня в 23:59`);
    await page.locator('[data-quick-add="today"] mark[data-kind="tag"]').waitFor();
    await page.waitForTimeout(30);
    await page.evaluate(armRow, { title });
    await input.press('Enter');
    enter.push(await within(measuredTime(), `the row "${title}"`));
    if (process.env.VERBOSE) console.error('enter', i, enter.at(-1));
    await page.waitForTimeout(60);
  }

  const parse = await page.evaluate(async () => {
    const times = [];
    for (let i = 0; i < 50; i++) {
      const t = performance.now();
      await window.vorselBridge.call('quickAdd.parse', { text: `позвонить Ивану ${i} в 18:00 завтра #работа ~30м`, literalRanges: [] });
      times.push(performance.now() - t);
    }
    times.sort((a, b) => a - b);
    return times[25];
  });

  console.log(`account: ${TOTAL} tasks, created in ${(created / 1000).toFixed(1)} s, in sync after ${(settled / 1000).toFixed(1)} s`);
  console.log(`keystroke to highlighted render: ${summary(highlight)} (${ROUNDS} runs; goal ≤ 16 ms)`);
  console.log(`Enter to the new row painted on Today: ${summary(enter)} (${ROUNDS} runs; goal ≤ 50 ms)`);
  console.log(`quickAdd.parse over the bridge alone: median ${fmt(parse)}`);
} finally {
  await browser.close();
  await device.stop();
  await server.stop();
  box.remove();
}

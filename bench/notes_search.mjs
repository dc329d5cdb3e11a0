// Search and notes in headless Chromium over browser mode, with an account of 10,000 tasks and 5,000
// notes of mixed Russian and English text:
//
//   - each keystroke in the search palette, from the key to the frame after its results are drawn
//     (goal ≤ 16 ms);
//   - opening a note of 100 KB in the editor, from the click on its row to the frame after the text
//     is in the editor (goal ≤ 50 ms).
//
// The account's records are pushed to the service by another client of the account and pulled by
// the device, as a real account would arrive.
import { randomUUID } from 'node:crypto';
import { loadavg } from 'node:os';
import { join } from 'node:path';

import { median, post, quantile, sessionToken, useBuildArgument, uuid7 } from './bench_lib.mjs';

useBuildArgument();

const { launch, scratch, waitFor } = await import('../e2e/lib/vorsel.mjs');
const { startBrowser } = await import('../e2e/lib/browser.mjs');
const { startService } = await import('../e2e/lib/service.mjs');

const TASKS = 10_000;
const NOTES = 5_000;
const BIG = 100_000;

const russian =
  'купить молоко хлеб отчёт проект встреча позвонить маме врачу записаться оплатить счёт квартира ремонт дача забор покрасить ёлка подарки день рождения командировка билеты поезд гостиница презентация клиент договор подписать прочитать книгу статья идея план неделю месяц бюджет расходы налоги машина шины страховка собака школа собрание английский урок спортзал тренировка ужин рецепт борщ пирог гости отпуск море горы палатка рюкзак список заметки мысли ссылка видео курс сервер база данных ошибка исправить релиз версия тесты код задача срочно важно ёжик туман лес грибы ягоды варенье зима лето снег дождь зонт телефон ноутбук стол лампа окно ключи почта письмо ответить созвон протокол итоги'.split(
    ' ',
  );
const english =
  'buy milk bread report project meeting call mom doctor book pay bill flat repair garden fence paint tree gifts birthday trip tickets train hotel presentation client contract sign read article idea plan week month budget expenses taxes car tires insurance dog school parents lesson gym workout dinner recipe pie guests vacation sea mountains tent backpack list notes thoughts link video course server database error fix release version tests code task urgent important forest winter summer snow rain phone laptop desk lamp window keys mail reply agenda minutes summary deadline roadmap design draft invoice schedule'.split(
    ' ',
  );
let seed = 11;
const random = (n) => {
  seed = (seed * 1103515245 + 12345) & 0x7fffffff;
  return seed % n;
};
const word = () => (random(100) < 35 ? english[random(english.length)] : russian[random(russian.length)]);
const words = (n) => Array.from({ length: n }, word).join(' ');
const text = (n) => {
  let out = '';
  for (let i = 0; i < n; i++) out += word() + (i % 12 === 11 ? '.\n' : ' ');
  return out;
};

const fmt = (xs) => `median ${median(xs).toFixed(1)} ms, p90 ${quantile(xs, 0.9).toFixed(1)} ms, worst ${Math.max(...xs).toFixed(1)} ms (${xs.length} samples)`;

const box = scratch('bench-notes');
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
    window.vorselBridge.call('auth.signUpStart', { name: 'Bench', username: 'bench', email: 'bench@example.org', password: 'Correct-Horse-9', consent: true }),
  );
  const token = sessionToken(box.env.XDG_CONFIG_HOME);

  // The account, pushed by another client in batches.
  const clientId = randomUUID();
  const at = new Date().toISOString();
  const envelopes = [];
  for (let i = 0; i < TASKS; i++) {
    envelopes.push({ name: 'task.create', args: { id: uuid7(), title: words(2 + random(6)), description: i % 3 === 0 ? text(8 + random(50)) : '', sortKey: 'a0' } });
  }
  for (let i = 0; i < NOTES; i++) {
    envelopes.push({ name: 'note.create', args: { id: uuid7(), title: words(1 + random(5)), body: text(20 + random(480)), sortKey: `a${String(i).padStart(5, '0')}` } });
  }
  const bigId = uuid7();
  let big = '';
  while (big.length < BIG) big += text(40);
  envelopes.push({ name: 'note.create', args: { id: bigId, title: 'Большая заметка', body: big.slice(0, BIG), sortKey: 'zz' } });
  const t0 = Date.now();
  for (let i = 0; i < envelopes.length; i += 300) {
    const mutations = envelopes.slice(i, i + 300).map((e, k) => ({ id: uuid7(), seq: i + k + 1, name: e.name, args: e.args, at }));
    const answer = await post(service.origin, '/api/v1/sync/push', token, { clientId, protocolVersion: 1, mutations });
    if (answer.results.some((r) => r.status === 'rejected')) throw new Error(`rejected: ${JSON.stringify(answer.results.find((r) => r.status === 'rejected'))}`);
  }
  await page.goto(new URL('/today', page.url()).href);
  await page.locator('[data-screen="shell"]').waitFor({ timeout: 60000 });
  await waitFor(
    'the pull',
    () => page.evaluate((n) => window.vorselBridge.call('query.run', { query: 'notes.page', params: { space: 'list' } }).then((v) => v.rows.length >= n), NOTES),
    { timeoutMs: 300000, intervalMs: 1000 },
  );
  console.log(`account of ${TASKS} tasks and ${NOTES + 1} notes pushed and pulled in ${((Date.now() - t0) / 1000).toFixed(1)} s; load average ${loadavg()[0].toFixed(2)}`);

  // ---- Keystrokes in the palette ----
  await page.evaluate(() => {
    // The time of each key, and of the frame after the palette shows the results of the text typed.
    window.__samples = [];
    let started = null;
    // Letters a US keyboard lacks are typed as text without key events, so the start is taken when
    // the text is about to go in.
    addEventListener(
      'beforeinput',
      (e) => {
        if (e.inputType === 'insertText') started = performance.now();
      },
      true,
    );
    new MutationObserver(() => {
      const input = document.querySelector('[data-search-palette] input');
      const results = document.querySelector('[data-search-palette] [data-query]');
      if (started === null || !input || !results || results.getAttribute('data-query') !== input.value) return;
      const t = started;
      started = null;
      requestAnimationFrame(() => setTimeout(() => window.__samples.push(performance.now() - t), 0));
    }).observe(document.body, { childList: true, subtree: true, attributes: true, attributeFilter: ['data-query'] });
  });
  const typed = ['отчет по проекту', 'ежик', 'meeting notes', 'купить молоко', 'презентация', 'deadline', 'зонт'];
  for (let round = 0; round < 3; round++) {
    for (const q of typed) {
      await page.keyboard.press('Control+k');
      await page.locator('[data-search-palette] input').waitFor();
      for (const ch of q) {
        const before = await page.evaluate(() => window.__samples.length);
        await page.keyboard.type(ch);
        await waitFor('the results drawn', () => page.evaluate((n) => window.__samples.length > n, before), { timeoutMs: 10000, intervalMs: 5 });
      }
      await page.keyboard.press('Escape');
    }
  }
  const keystrokes = await page.evaluate(() => window.__samples);
  console.log(`search palette, key → results painted: ${fmt(keystrokes)}; goal ≤ 16 ms: ${median(keystrokes) <= 16 ? 'met' : 'MISSED'} (median)`);

  // ---- A note of 100 KB in the editor ----
  await page.evaluate(() => {
    history.pushState(null, '', '/notes');
    dispatchEvent(new PopStateEvent('popstate'));
  });
  await page.locator('main[data-page="notes"]:not([aria-busy]) [data-note-row]').first().waitFor();
  const other = await page.locator('[data-note-row]').nth(1).getAttribute('data-note-row');
  const opening = [];
  for (let i = 0; i < 15; i++) {
    await page.locator(`[data-note-row="${other}"]`).click();
    await page.locator(`[data-note-editor="${other}"]:not([aria-busy])`).waitFor();
    const ms = await page.evaluate(
      ({ id, size }) =>
        new Promise((done) => {
          const row = document.querySelector(`[data-note-row="${id}"]`);
          const t = performance.now();
          // The text goes into the editor as a property, which no mutation reports: look each frame.
          const check = () => {
            const body = document.querySelector(`[data-note-editor="${id}"] [data-note-body]`);
            if (body && body.value.length >= size - 2) {
              setTimeout(() => done(performance.now() - t), 0);
              return;
            }
            requestAnimationFrame(check);
          };
          row.click();
          requestAnimationFrame(check);
        }),
      { id: bigId, size: BIG },
    );
    opening.push(ms);
  }
  console.log(`a 100 KB note, click → text in the editor painted: ${fmt(opening)}; goal ≤ 50 ms: ${median(opening) <= 50 ? 'met' : 'MISSED'} (median)`);
  // The floor under that figure: the same text put into a bare text area of the editor's size on
  // the same page, to the frame after it is painted.
  const floor = await page.evaluate(
    async ({ id, runs }) => {
      const body = document.querySelector(`[data-note-editor="${id}"] [data-note-body]`);
      const text = body.value;
      const box = body.getBoundingClientRect();
      const out = [];
      for (let i = 0; i < runs; i++) {
        const bare = document.createElement('textarea');
        bare.style.cssText = `position:fixed;left:${box.left}px;top:${box.top}px;width:${box.width}px;height:${box.height}px;z-index:9`;
        document.body.append(bare);
        await new Promise((r) => requestAnimationFrame(() => setTimeout(r, 0)));
        const t = performance.now();
        bare.value = text;
        out.push(await new Promise((done) => requestAnimationFrame(() => setTimeout(() => done(performance.now() - t), 0))));
        bare.remove();
      }
      return out;
    },
    { id: bigId, runs: 15 },
  );
  console.log(`  the floor, the same text into a bare text area painted: ${fmt(floor)}`);
  console.log(`load average at the end ${loadavg()[0].toFixed(2)}`);
} finally {
  await browser.close();
  await program?.stop();
  await service.stop();
  box.remove();
}

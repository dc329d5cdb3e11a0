// Page load to the signed-in shell being interactive, with a remembered session and 10,000 tasks in
// the account's local replica, in headless Chromium against browser mode. Goal ≤ 300 ms.
//
// "cold": a fresh program each time, the page loaded the moment the address is printed, so the
// account session (the local database read into the replica) opens while the page loads. "started before": the program has run for two seconds, as when
// the window's page loads after the program has set itself up, so the session the program opens for
// the remembered user is ready or nearly. "reload": the same page loaded again while the session is open.
import { randomUUID } from 'node:crypto';
import { join } from 'node:path';

import { median, post, sessionToken, useBuildArgument, uuid7 } from './bench_lib.mjs';

useBuildArgument();

const { launch, scratch, waitFor } = await import('../e2e/lib/vorsel.mjs');
const { startBrowser } = await import('../e2e/lib/browser.mjs');
const { startService } = await import('../e2e/lib/service.mjs');

const TASKS = 10_000;
const RUNS = 7;

const printedAddress = (p) => waitFor('the printed address', () => p.out.stdout.match(/http:\/\/127\.0\.0\.1:\d+\/\?token=[0-9a-f]+/)?.[0]);

// ms from navigation start to the shell's mark.
async function shellTime(page) {
  await page.locator('[data-screen="shell"]').waitFor({ timeout: 60000 });
  const marks = await page.evaluate(() =>
    Object.fromEntries(
      ['vorsel-frame-started', 'vorsel-session-opening', 'vorsel-session-opened', 'vorsel-shell-interactive'].map((n) => [n, performance.getEntriesByName(n)[0]?.startTime]),
    ),
  );
  if (process.env.VORSEL_BENCH_STEPS) console.log(JSON.stringify(marks));
  return marks['vorsel-shell-interactive'];
}

const box = scratch('bench-shell');
const service = await startService(join(box.dir, 'service'), { extra: ['--codeless', '--rate-limit-address', '0', '--rate-limit-account', '0'] });
const browser = await startBrowser();
const cold = [];
const reload = [];
const settled = [];
try {
  // An account signed in on this device, with its tasks pushed by another client of the account.
  let program = launch(['--serve', '--service-origin', service.origin], { env: box.env });
  let page = await browser.context.newPage();
  await page.goto(await printedAddress(program));
  await page.locator('[data-screen]').first().waitFor();
  await page.evaluate(() => window.vorselBridge.call('locale.set', { locale: 'ru' }));
  await page.evaluate(() =>
    window.vorselBridge.call('auth.signUpStart', { name: 'Bench', username: 'bench', email: 'bench@example.org', password: 'Correct-Horse-9', consent: true }),
  );
  const token = sessionToken(box.env.XDG_CONFIG_HOME);
  const clientId = randomUUID();
  const at = new Date().toISOString();
  for (let seq = 1; seq <= TASKS; seq += 500) {
    const mutations = [];
    for (let s = seq; s < seq + 500 && s <= TASKS; s++) {
      mutations.push({ id: uuid7(), seq: s, name: 'task.create', args: { id: uuid7(), title: `Задача ${s}`, sortKey: 'a0' }, at });
    }
    const answer = await post(service.origin, '/api/v1/sync/push', token, { clientId, protocolVersion: 1, mutations });
    if (answer.results.some((r) => r.status === 'rejected')) throw new Error(`rejected: ${JSON.stringify(answer.results.find((r) => r.status === 'rejected'))}`);
  }
  // The device pulls them into its replica and database.
  await page.reload();
  await page.locator('[data-screen="shell"]').waitFor({ timeout: 60000 });
  await waitFor('the pull', () => page.evaluate(() => window.vorselBridge.call('sync.now').then((s) => s && s.state === 'idle' && s.pending === 0)), { timeoutMs: 120000, intervalMs: 500 });
  await page.close();
  await program.stop();

  for (let i = 0; i < RUNS; i++) {
    program = launch(['--serve', '--service-origin', service.origin], { env: box.env });
    const address = await printedAddress(program);
    page = await browser.context.newPage();
    await page.goto(address);
    cold.push(await shellTime(page));
    await page.close();
    await program.stop();

    // The program has had a moment to open the remembered session before the page asks.
    program = launch(['--serve', '--service-origin', service.origin], { env: box.env });
    const settledAddress = await printedAddress(program);
    await new Promise((r) => setTimeout(r, 2000));
    page = await browser.context.newPage();
    await page.goto(settledAddress);
    settled.push(await shellTime(page));
    await page.reload();
    reload.push(await shellTime(page));
    await page.close();
    await program.stop();
  }
} finally {
  await browser.close();
  await service.stop();
  box.remove();
}

const fmt = (xs) => `median ${median(xs).toFixed(0)} ms, best ${Math.min(...xs).toFixed(0)} ms, worst ${Math.max(...xs).toFixed(0)} ms`;
console.log(`page load → signed-in shell interactive, ${TASKS} tasks in the replica (${RUNS} runs; goal ≤ 300 ms)`);
console.log(`  cold program (session opening meanwhile):  ${fmt(cold)}`);
console.log(`  program started 2 s before the load:       ${fmt(settled)}`);
console.log(`  reload (session already open):            ${fmt(reload)}`);

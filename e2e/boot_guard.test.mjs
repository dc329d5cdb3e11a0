// The boot page's guard in a real Chromium: a bundle that fails leaves the window blank, and after
// twelve seconds the panel says so; the errors reach the service, at most five per page load.
import { after, before, describe, it } from 'node:test';
import assert from 'node:assert/strict';
import { cpSync, readdirSync, writeFileSync } from 'node:fs';
import { join } from 'node:path';

import { startBrowser } from './lib/browser.mjs';
import { shoot } from './lib/screens.mjs';
import { startService } from './lib/service.mjs';
import { launch, repo, scratch, waitFor } from './lib/vorsel.mjs';

describe('boot page guard', () => {
  let box, service, server, browser, address;

  before(async () => {
    box = scratch('guard');
    // The built pages with a main bundle that throws six times before it could mount anything.
    const pages = join(box.dir, 'pages');
    cpSync(join(repo, 'web', 'dist'), pages, { recursive: true });
    const bundle = readdirSync(join(pages, 'assets')).find((f) => /^index-.*\.js$/.test(f));
    writeFileSync(
      join(pages, 'assets', bundle),
      `setTimeout(() => Promise.reject(new Error('never mounted')), 0);\n` +
        `for (let i = 1; i <= 5; i++) setTimeout(() => { throw new Error('bundle broke ' + i); }, 200 + i);\n` +
        `throw new Error('bundle broke 0');\n`,
    );
    service = await startService(join(box.dir, 'service'));
    server = launch(['--serve', '--service-origin', service.origin], { env: { ...box.env, VORSEL_WEB_DIST: pages } });
    address = await waitFor('the printed address', () => server.out.stdout.match(/http:\/\/127\.0\.0\.1:\d+\/\?token=[0-9a-f]+/)?.[0]);
    browser = await startBrowser();
  });

  after(async () => {
    await browser?.close();
    await server?.stop();
    await service?.stop();
    box?.remove();
  });

  it('shows the panel after twelve seconds and reports at most five errors', async () => {
    const page = await browser.context.newPage();
    await page.setViewportSize({ width: 1000, height: 640 });
    // Requests the page made, and (through a look at the beacons) what each one said.
    let posted = 0;
    page.on('request', (r) => {
      if (r.method() === 'POST' && new URL(r.url()).pathname === '/api/v1/client-error') posted += 1;
    });
    await page.addInitScript(() => {
      const send = navigator.sendBeacon.bind(navigator);
      window.__beacons = [];
      navigator.sendBeacon = (url, data) => {
        data.text().then((t) => window.__beacons.push(JSON.parse(t)));
        return send(url, data);
      };
    });
    const loaded = Date.now();
    await page.goto(address);
    const panel = page.locator('[data-blank-screen]');
    await panel.waitFor({ timeout: 20000 });
    assert.ok(Date.now() - loaded >= 11500, 'not before twelve seconds');
    await panel.getByText('Vorsel не запустился').waitFor();
    const detail = await panel.locator('div').nth(1).textContent();
    assert.match(detail, /^web: Uncaught Error: bundle broke 0 · web unhandled: never mounted · web: Uncaught Error: bundle broke 1 — \/ — Mozilla/);
    assert.equal(await panel.getByRole('button', { name: 'Обновить' }).evaluate((b) => getComputedStyle(b).backgroundColor), 'rgb(200, 240, 46)');
    await shoot(page, 'blank-screen');

    // Seven errors and the blank-screen note: only the first five were sent.
    const reports = await page.evaluate(() => window.__beacons);
    assert.equal(reports.length, 5);
    assert.equal(posted, 5);
    assert.deepEqual(reports[0], { message: 'web: Uncaught Error: bundle broke 0', stack: reports[0].stack, url: '/' });
    assert.equal(reports[1].message, 'web unhandled: never mounted');
    assert.ok(reports.every((r) => r.message.startsWith('web')));
    // The program handed them on to the service.
    await waitFor('the reports at the service', () => service.requests('POST', '/api/v1/client-error').length === 5);

    // The button reloads the page, which starts counting afresh.
    await panel.getByRole('button', { name: 'Обновить' }).click();
    await page.waitForLoadState('load');
    await waitFor('the next load reports again', () => posted === 10);
    await page.close();
  });

  it('says the screen is blank without errors, and reports that once', async () => {
    // A bundle that runs without a fault but never mounts anything.
    const pages = join(box.dir, 'quiet-pages');
    cpSync(join(repo, 'web', 'dist'), pages, { recursive: true });
    const bundle = readdirSync(join(pages, 'assets')).find((f) => /^index-.*\.js$/.test(f));
    writeFileSync(join(pages, 'assets', bundle), `console.log('mounted nothing');\n`);
    const quiet = launch(['--serve', '--service-origin', service.origin], { env: { ...box.env, VORSEL_WEB_DIST: pages } });
    try {
      const quietAddress = await waitFor('the printed address', () => quiet.out.stdout.match(/http:\/\/127\.0\.0\.1:\d+\/\?token=[0-9a-f]+/)?.[0]);
      const before = service.requests('POST', '/api/v1/client-error').length;
      const page = await browser.context.newPage();
      await page.addInitScript(() => {
        const send = navigator.sendBeacon.bind(navigator);
        window.__beacons = [];
        navigator.sendBeacon = (url, data) => {
          data.text().then((t) => window.__beacons.push(JSON.parse(t)));
          return send(url, data);
        };
      });
      await page.goto(quietAddress);
      const panel = page.locator('[data-blank-screen]');
      await panel.waitFor({ timeout: 20000 });
      assert.match(await panel.locator('div').nth(1).textContent(), /^Ошибок нет, но экран пустой — \/ — Mozilla/);
      assert.deepEqual(await page.evaluate(() => window.__beacons), [{ message: 'web blank screen: no errors', stack: '', url: '/' }]);
      await waitFor('the report at the service', () => service.requests('POST', '/api/v1/client-error').length === before + 1);
      await page.close();
    } finally {
      await quiet.stop();
    }
  });

  it('renders the app and stays quiet when the bundle is sound', async () => {
    const sound = launch(['--serve', '--service-origin', service.origin], { env: box.env });
    try {
      const soundAddress = await waitFor('the printed address', () => sound.out.stdout.match(/http:\/\/127\.0\.0\.1:\d+\/\?token=[0-9a-f]+/)?.[0]);
      const page = await browser.context.newPage();
      await page.goto(soundAddress);
      await page.locator('[data-screen]').first().waitFor();
      await page.waitForTimeout(12500);
      assert.equal(await page.locator('[data-blank-screen]').count(), 0);
      await page.close();
    } finally {
      await sound.stop();
    }
  });
});

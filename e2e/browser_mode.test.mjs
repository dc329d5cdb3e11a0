// Browser mode in a real Chromium: the boot page, native commands and engine calls over the
// bridge, events between tabs, and the token that guards it all.
import { after, before, describe, it } from 'node:test';
import assert from 'node:assert/strict';
import http from 'node:http';
import { randomBytes } from 'node:crypto';

import { startBrowser } from './lib/browser.mjs';
import { launch, scratch, waitFor } from './lib/vorsel.mjs';

// A raw request to the server, so the test controls every header (no cookie jar, any Origin).
function rawRequest(url, headers = {}) {
  return new Promise((resolve, reject) => {
    const req = http.get(url, { headers });
    req.on('response', (res) => {
      res.resume();
      resolve({ status: res.statusCode, upgraded: false });
    });
    req.on('upgrade', (res, socket) => {
      socket.destroy();
      resolve({ status: res.statusCode, upgraded: true });
    });
    req.on('error', reject);
  });
}

// A request whose header promises `length` bytes of which only `body` is sent: its status shows
// whether the server decided from the header alone.
function headerOnly(url, { method = 'POST', headers = {}, length = 0, body = '' } = {}) {
  return new Promise((resolve, reject) => {
    const req = http.request(url, { method, headers: { ...headers, 'Content-Length': String(length) } });
    // No answer at all is a failure of its own, not a hang of the whole file.
    const silence = setTimeout(() => {
      req.destroy();
      resolve('no answer');
    }, 20_000);
    req.on('response', (res) => {
      clearTimeout(silence);
      res.resume();
      resolve(res.statusCode);
      req.destroy();
    });
    req.on('error', (e) => (e.code === 'ECONNRESET' ? undefined : reject(e)));
    req.flushHeaders();
    if (body) req.write(body);
    if (body.length === length) req.end();
  });
}

const upgradeHeaders = () => ({
  Connection: 'Upgrade',
  Upgrade: 'websocket',
  'Sec-WebSocket-Version': '13',
  'Sec-WebSocket-Key': randomBytes(16).toString('base64'),
});

describe('browser mode', () => {
  let box, server, browser, address, origin, cookie;

  before(async () => {
    box = scratch('serve');
    server = launch(['--serve', '--service-origin', 'http://127.0.0.1:9'], { env: box.env });
    address = await waitFor('the printed address', () => server.out.stdout.match(/http:\/\/127\.0\.0\.1:\d+\/\?token=[0-9a-f]+/)?.[0]);
    origin = new URL(address).origin;
    browser = await startBrowser();
  });

  after(async () => {
    await browser?.close();
    await server?.stop();
    box?.remove();
  });

  it('loads the boot page from the printed address and talks to the host', async () => {
    const page = await browser.context.newPage();
    const response = await page.goto(address);
    assert.equal(response.status(), 200);
    assert.equal(new URL(page.url()).search, '', 'the token leaves the address');
    assert.match(response.headers()['content-security-policy'], /script-src 'self' 'wasm-unsafe-eval'/);
    await page.locator('[data-screen]').first().waitFor();
    assert.equal(await page.evaluate(() => window.vorselBridge.kind), 'socket');

    const info = await page.evaluate(() => window.vorselBridge.call('app.info'));
    assert.equal(info.mode, 'browser');
    assert.equal(info.window, 'main');
    assert.equal(info.version, '1.0.140');

    // Native commands: window commands succeed for a tab, their errors stay the same.
    assert.equal(await page.evaluate(() => window.vorselBridge.call('fit_quick', { height: 30 })), null);
    assert.equal(await page.evaluate(() => window.vorselBridge.call('show_mini_timer')), null);
    const refused = await page.evaluate(() =>
      window.vorselBridge.call('open_url', { url: 'http://x.org' }).catch((e) => `${e.name}: ${e.message}`),
    );
    assert.equal(refused, 'NativeError: only https links');
    const engineError = await page.evaluate(() =>
      window.vorselBridge.call('locale.set', { locale: 'de' }).catch((e) => `${e.name}: ${e.code}`),
    );
    assert.equal(engineError, 'VorselError: VALIDATION_ERROR');
    const locale = await page.evaluate(() => window.vorselBridge.call('locale.set', { locale: 'ru' }));
    assert.equal(locale.locale, 'ru');
    cookie = (await browser.context.cookies()).map((c) => `${c.name}=${c.value}`).join('; ');
    await page.close();
  });

  it('labels tabs from their query and routes events between them', async () => {
    const main = await browser.context.newPage();
    await main.goto(`${origin}/index.html`);
    await main.locator('[data-screen]').first().waitFor();
    await main.evaluate(() => {
      window.pings = [];
      window.vorselBridge.on('vorsel://ping', (p) => window.pings.push(p));
    });
    const quick = await browser.context.newPage();
    await quick.goto(`${origin}/index.html?quick-add`);
    await quick.getByTestId('quick-window').waitFor();
    assert.equal((await quick.evaluate(() => window.vorselBridge.call('app.info'))).window, 'quick');

    await quick.evaluate(() => window.vorselBridge.emitTo('main', 'vorsel://ping', { from: 'quick' }));
    await waitFor('the ping in the main tab', () => main.evaluate(() => window.pings.length > 0));
    assert.deepEqual(await main.evaluate(() => window.pings[0]), { from: 'quick' });
    const payload = await main.evaluate(
      () => new Promise((resolve) => {
        window.vorselBridge.on('vorsel://ping', resolve);
        window.vorselBridge.emitTo('main', 'vorsel://ping', { again: true });
      }),
    );
    assert.deepEqual(payload, { again: true });
    await main.close();
    await quick.close();
  });

  it('hands a saved file to the tab as a download', async () => {
    const page = await browser.context.newPage();
    await page.goto(`${origin}/index.html`);
    await page.locator('[data-screen]').first().waitFor();
    const [download, saved] = await Promise.all([
      page.waitForEvent('download'),
      page.evaluate(() => window.vorselBridge.callRaw('save_file', new TextEncoder().encode('a,b\n'), { 'x-file-name': '%D1%8F.csv' })),
    ]);
    assert.equal(saved, true);
    assert.equal(download.suggestedFilename(), 'я.csv');
    await page.close();
  });

  it('refuses requests without the token, with a wrong token, from a foreign origin or with an unasked body', async () => {
    assert.equal((await rawRequest(`${origin}/index.html`)).status, 403);
    assert.equal((await rawRequest(`${origin}/?token=${'0'.repeat(48)}`)).status, 403);
    assert.equal((await rawRequest(`${origin}/index.html`, { Cookie: cookie })).status, 200);
    // The bridge socket: no cookie, a foreign Origin, then the real thing.
    assert.deepEqual(await rawRequest(`${origin}/bridge`, { ...upgradeHeaders(), Origin: origin }), { status: 403, upgraded: false });
    assert.deepEqual(await rawRequest(`${origin}/bridge`, { ...upgradeHeaders(), Origin: 'http://evil.example', Cookie: cookie }), {
      status: 403,
      upgraded: false,
    });
    assert.deepEqual(await rawRequest(`${origin}/bridge`, { ...upgradeHeaders(), Origin: origin, Cookie: cookie }), {
      status: 101,
      upgraded: true,
    });
    // Bodies: decided from the header, before a byte of the body is read; only the error report
    // takes one, only JSON, and only from this server's own pages.
    const report = JSON.stringify({ message: 'boom', stack: '', url: '/' });
    const json = { 'Content-Type': 'application/json' };
    const cases = [
      ['no cookie, 64 MiB promised', `${origin}/api/v1/client-error`, { headers: json, length: 64 << 20 }, 403],
      ['another host name', `${origin}/api/v1/client-error`, { headers: { ...json, Cookie: cookie, Host: 'rebound.example' }, length: report.length, body: report }, 403],
      ['a page of another site', `${origin}/api/v1/client-error`, { headers: { ...json, Cookie: cookie, Origin: 'http://evil.example' }, length: report.length, body: report }, 403],
      ["a form's text", `${origin}/api/v1/client-error`, { headers: { 'Content-Type': 'text/plain', Cookie: cookie, Origin: origin }, length: report.length, body: report }, 415],
      ['a report too large', `${origin}/api/v1/client-error`, { headers: { ...json, Cookie: cookie, Origin: origin }, length: 1 << 20 }, 413],
      ['a page request with a body', `${origin}/index.html`, { method: 'GET', headers: { Cookie: cookie }, length: 1 << 20 }, 413],
      ['a report from its own page', `${origin}/api/v1/client-error`, { headers: { ...json, Cookie: cookie, Origin: origin }, length: report.length, body: report }, 204],
    ];
    for (const [name, url, options, status] of cases) assert.equal(await headerOnly(url, options), status, name);
    // A page of a fresh browser profile without the token gets nothing.
    const fresh = await startBrowser();
    try {
      const page = await fresh.context.newPage();
      const response = await page.goto(`${origin}/index.html`);
      assert.equal(response.status(), 403);
    } finally {
      await fresh.close();
    }
  });
});

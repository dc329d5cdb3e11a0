// The mailed password-reset link opened in a browser, as a mail client would open it: the service's
// own page takes the new password, and the account signs in with it afterwards.
import assert from 'node:assert/strict';
import { after, before, describe, it } from 'node:test';

import { startBrowser } from './lib/browser.mjs';
import { shoot } from './lib/screens.mjs';
import { startService } from './lib/service.mjs';
import { scratch } from './lib/vorsel.mjs';

describe('mailed reset link', () => {
  let box, service, browser;
  const email = 'lena@example.com';
  const post = (path, body) =>
    fetch(`${service.origin}${path}`, { method: 'POST', headers: { 'content-type': 'application/json' }, body: JSON.stringify(body) });

  before(async () => {
    box = scratch('reset');
    service = await startService(box.dir, { extra: ['--codeless'] });
    browser = await startBrowser();
    const fields = { name: 'Лена', username: 'lena', email, password: 'Correct-Horse-9', locale: 'ru', timezone: 'UTC' };
    assert.equal((await post('/api/v1/auth/sign-up/start', fields)).status, 200);
    assert.equal((await post('/api/v1/auth/sign-up/verify', { ...fields, code: '000000' })).status, 200);
  });

  after(async () => {
    await browser?.close();
    await service?.stop();
    box?.remove();
  });

  it('sets a new password in Russian and in English, once', async () => {
    assert.equal((await post('/api/auth/request-password-reset', { email, redirectTo: `${service.origin}/app/reset-password` })).status, 200);
    const link = await service.mailed(email, /(http:\/\/127\.0\.0\.1:\d+\/\S*reset-password\?token=[A-Za-z0-9_-]+)/);
    assert.match(link, /\/app\/reset-password\?/);

    const page = await browser.context.newPage();
    await page.setExtraHTTPHeaders({ 'accept-language': 'ru-RU,ru;q=0.9' });
    await page.goto(link);
    await page.getByRole('heading', { name: 'Новый пароль' }).waitFor();
    await page.getByText(`Аккаунт: ${email}`).waitFor();
    await page.getByLabel('Новый пароль').fill('Another-Horse-7');
    await page.getByLabel('Повторите пароль').fill('Another-Horse-8');
    await page.getByRole('button').click();
    const note = page.getByRole('alert');
    await note.filter({ hasText: 'Пароли не совпадают' }).waitFor();
    await shoot(page, 'reset-link-ru');
    await page.getByLabel('Повторите пароль').fill('Another-Horse-7');
    await page.getByLabel('Повторите пароль').press('Enter');
    await note.filter({ hasText: 'Пароль изменён' }).waitFor();

    const signIn = await post('/api/v1/auth/sign-in/start', { email, password: 'Another-Horse-7' });
    assert.equal(signIn.status, 200);

    // The same link a second time, in English: the token is used up.
    const second = await browser.context.newPage();
    await second.setExtraHTTPHeaders({ 'accept-language': 'en-US,en;q=0.9' });
    await second.goto(link);
    await second.getByLabel('New password').fill('Third-Horse-77');
    await second.getByLabel('Repeat the password').fill('Third-Horse-77');
    await second.getByRole('button', { name: 'Save the password' }).click();
    await second.getByRole('alert').filter({ hasText: 'This link has expired or was already used.' }).waitFor();

    // A link carrying a second token was tampered with: refused before anything is typed.
    const doubled = await browser.context.newPage();
    await doubled.setExtraHTTPHeaders({ 'accept-language': 'en-US,en;q=0.9' });
    await doubled.goto(`${link}&token=${'A'.repeat(43)}`);
    await doubled.getByRole('alert').filter({ hasText: 'This link has expired or was already used.' }).waitFor();
    assert.equal(await doubled.getByLabel('New password').isDisabled(), true);
    assert.equal(await doubled.locator('#account').count(), 0);
  });
});

// Signing out in a real browser against browser mode while the service is down: a task typed
// offline is never deleted without asking. Staying keeps the user signed in with the task; giving it
// up signs out and says that the service could not be told to end the session.
import { after, before, describe, it } from 'node:test';
import assert from 'node:assert/strict';

import { openDevice, scratch, signIn, startDevice, startServer } from './lib/accounts.mjs';
import { startBrowser } from './lib/browser.mjs';
import { shoot } from './lib/screens.mjs';

describe('signing out with changes the service has not received', () => {
  let box, server, device, browser, page;

  before(async () => {
    box = scratch('sign-out');
    server = await startServer(box.dir);
    device = await startDevice('sign-out-device', server.origin);
    browser = await startBrowser();
    page = await openDevice(browser.context, device);
    await page.setViewportSize({ width: 1200, height: 800 });
    page.on('pageerror', (e) => console.log('[page error]', e.message));
    await signIn(page, { email: 'offline@example.com', signUp: true, locale: 'en' });
  });

  after(async () => {
    await browser?.close();
    await device?.stop();
    await server?.stop();
    box?.remove();
  });

  const settings = async (name) => {
    await page.getByRole('link', { name }).first().click();
    await page.locator('main[data-page="settings"]').waitFor();
  };

  it('asks first, keeps the task when the user stays, and signs out when the user gives it up', async () => {
    await server.stop();
    const field = page.locator('[data-quick-add="today"] input');
    await field.fill('Written without the service');
    await field.press('Enter');
    const task = page.locator('main .vo-task-row__title', { hasText: 'Written without the service' });
    await task.waitFor();

    await settings('Settings');
    await page.locator('[data-sign-out]').click();
    const question = page.getByRole('dialog', { name: 'Changes not sent' });
    await question.waitFor();
    await question.getByText('1 change has not been sent to the server yet. If you sign out now, it will be lost.').waitFor();
    await shoot(page, 'sign-out-unsent-en');

    // Staying changes nothing: still signed in, the task still there and waiting to be sent.
    await question.getByRole('button', { name: 'Stay signed in' }).click();
    await question.waitFor({ state: 'detached' });
    assert.equal(new URL(page.url()).pathname, '/settings');
    const state = await page.evaluate(() => window.vorselBridge.call('session.state'));
    assert.equal(state.state, 'signed-in');
    await page.getByRole('link', { name: 'Today' }).first().click();
    await task.waitFor();
    await page.locator('.vo-sync').filter({ hasText: '1 change waiting to sync' }).waitFor();

    // Asked again in Russian, and this time the task is given up.
    await page.evaluate(() => window.vorselBridge.call('locale.set', { locale: 'ru' }));
    await page.reload();
    await settings('Настройки');
    await page.locator('[data-sign-out]').click();
    const again = page.getByRole('dialog', { name: 'Изменения не отправлены' });
    await again.getByText('1 изменение ещё не отправлено на сервер. Если выйти сейчас, оно пропадёт.').waitFor();
    await shoot(page, 'sign-out-unsent-ru');
    await again.getByRole('button', { name: 'Выйти и удалить их' }).click();
    await page.locator('[data-screen="signin"]').waitFor();
    assert.equal(new URL(page.url()).pathname, '/signin');
    await page.locator('.vo-toast').filter({ hasText: 'Вы вышли на этом устройстве, но сервер сейчас недоступен.' }).waitFor();
    await shoot(page, 'sign-out-not-revoked-ru');
  });
});

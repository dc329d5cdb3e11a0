// The app passcode in a real browser against browser mode and a real vorsel-server: setting it up
// (with a mismatch first), the lock after a reload that lets no shortcut through, a wrong and a
// right entry, five wrong entries pausing the keypad, the pause outliving a reload, the lock in
// the notes window, and signing out from the lock removing the passcode.
import { after, before, describe, it } from 'node:test';
import assert from 'node:assert/strict';

import { openDevice, scratch, signIn, startDevice, startServer } from './lib/accounts.mjs';
import { startBrowser } from './lib/browser.mjs';
import { shoot } from './lib/screens.mjs';

describe('app passcode', () => {
  let box, server, device, browser, page;

  const lock = () => page.locator('[data-screen="passcode-lock"]');
  const message = () => page.locator('[data-screen="passcode-lock"] [data-pin-message]');
  const typeCode = async (code) => {
    for (const digit of code) await page.keyboard.press(digit);
  };
  const setLocale = (locale) => page.evaluate((l) => window.vorselBridge.call('locale.set', { locale: l }), locale);

  before(async () => {
    box = scratch('passcode-e2e');
    server = await startServer(box.dir);
    device = await startDevice('passcode', server.origin);
    browser = await startBrowser();
    page = await openDevice(browser.context, device);
    await page.setViewportSize({ width: 1100, height: 760 });
    page.on('pageerror', (e) => console.log('[page error]', e.message));
    await signIn(page, { email: 'locked@example.com', signUp: true });
  });

  after(async () => {
    await browser?.close();
    await device?.stop();
    await server?.stop();
    box?.remove();
  });

  it('is set up in the account settings by typing the code twice', async () => {
    await page.goto(new URL('/settings', page.url()).href);
    const row = page.locator('[data-row="passcode"]');
    await row.getByText('Выключен').waitFor();
    await row.getByRole('button', { name: 'Включить код-пароль' }).click();
    const dialog = page.locator('[data-dialog="passcode-setup"]');
    await dialog.getByRole('heading', { name: 'Придумайте код из 4 цифр' }).waitFor();
    await typeCode('2580');
    await dialog.getByRole('heading', { name: 'Повторите код' }).waitFor();
    await typeCode('2581');
    await dialog.getByText('Коды не совпали — попробуйте ещё раз').waitFor();
    await dialog.getByRole('heading', { name: 'Придумайте код из 4 цифр' }).waitFor();
    await shoot(page, 'passcode-setup-mismatch-ru');
    // The mouse works as well as the keyboard; the delete key takes back a digit.
    for (const key of ['2', '5', '9', 'delete', '8', '0']) await dialog.locator(`[data-pin-key="${key}"]`).click();
    await dialog.getByRole('heading', { name: 'Повторите код' }).waitFor();
    await typeCode('2580');
    await dialog.waitFor({ state: 'detached' });
    await row.getByText('Включён').waitFor();
    await row.getByRole('button', { name: 'Сменить код' }).waitFor();
    await shoot(page, 'passcode-settings-on-ru');
  });

  it('locks the page after a reload, lets no shortcut through, and opens with the right code', async () => {
    await page.reload();
    await lock().waitFor();
    await page.getByRole('heading', { name: 'Введите код-пароль' }).waitFor();
    assert.equal(await page.locator('[data-screen="shell"]').count(), 0, 'nothing of the account is on the page');
    await page.keyboard.press('Control+k');
    await page.keyboard.press('q');
    await page.keyboard.press('Escape');
    await page.waitForTimeout(200);
    assert.equal(await lock().count(), 1);
    assert.equal(new URL(page.url()).pathname, '/settings');
    await shoot(page, 'passcode-lock-ru');

    await typeCode('1111');
    await message().getByText('Неверный код').waitFor();
    // Typing again clears the error.
    await page.keyboard.press('2');
    await waitForText(message(), '');
    await page.keyboard.press('Backspace');
    await typeCode('2580');
    await lock().waitFor({ state: 'detached' });
    await page.locator('[data-screen="shell"]').waitFor();
  });

  it('pauses after the fifth wrong entry, also after a reload, in English too', async () => {
    await setLocale('en');
    await page.reload();
    await lock().waitFor();
    for (let i = 1; i <= 4; i++) {
      await typeCode('0000');
      await message().getByText('Wrong passcode').waitFor();
      assert.equal(await page.locator('[data-pin-key="1"]').isDisabled(), false, `entry ${i} pauses nothing`);
    }
    await typeCode('0000');
    await message().getByText(/^Too many attempts\. Wait (30|29|28) s$/).waitFor();
    assert.equal(await page.locator('[data-pin-key="1"]').isDisabled(), true);
    // The right code is not even checked during the pause.
    await typeCode('2580');
    assert.equal(await lock().count(), 1);
    await shoot(page, 'passcode-paused-en');

    await page.reload();
    await message().getByText(/^Too many attempts\. Wait \d+ s$/).waitFor();
    assert.equal(await page.locator('[data-pin-key="1"]').isDisabled(), true, 'the pause goes on after a reload');

    // The notes window is locked as well.
    const notes = await browser.context.newPage();
    await notes.goto(new URL('/?notes-app', page.url()).href);
    await notes.locator('[data-screen="passcode-lock"]').waitFor();
    await shoot(notes, 'passcode-lock-notes-en');
    await notes.close();
  });

  it('signs out from the lock, which removes the passcode from this device', async () => {
    const forgot = page.getByRole('button', { name: 'Forgot it? Sign out' });
    assert.equal(
      await forgot.getAttribute('title'),
      'Signing out removes the passcode from this device. Your tasks stay on the server — sign in again with your password',
    );
    await forgot.click();
    await page.waitForURL((url) => url.pathname === '/signin');
    const state = await page.evaluate(() => window.vorselBridge.call('passcode.state'));
    assert.deepEqual(state, { on: false, pausedMs: 0 });
    await signIn(page, { email: 'locked@example.com', locale: 'en' });
    assert.equal(await lock().count(), 0);
  });
});

async function waitForText(locator, text) {
  const end = Date.now() + 5000;
  while (Date.now() < end) {
    if ((await locator.textContent())?.trim() === text) return;
    await new Promise((r) => setTimeout(r, 50));
  }
  assert.equal((await locator.textContent())?.trim(), text);
}

// The main frame in a real Chromium against browser mode and a real vorsel-server that writes its
// mail to files: the first-run language picker, signing up with the mailed code, the code step
// surviving a reload, changing the nickname, signing out, a used-up code, resetting the password
// through the mailed link, signing in again, and starting without the service.
import { after, before, describe, it } from 'node:test';
import assert from 'node:assert/strict';
import { join } from 'node:path';

import { startBrowser } from './lib/browser.mjs';
import { shoot } from './lib/screens.mjs';
import { startService } from './lib/service.mjs';
import { launch, scratch, waitFor } from './lib/vorsel.mjs';

const anna = { email: 'anna@example.org', password: 'Correct-Horse-9', newPassword: 'Better-Horse-10' };

describe('main frame and account screens', () => {
  let box, service, server, browser, page, origin;

  async function startProgram() {
    server = launch(['--serve', '--service-origin', service.origin], { env: { ...box.env, LANG: 'ru_RU.UTF-8', LC_ALL: '' } });
    const address = await waitFor('the printed address', () => server.out.stdout.match(/http:\/\/127\.0\.0\.1:\d+\/\?token=[0-9a-f]+/)?.[0]);
    origin = new URL(address).origin;
    return address;
  }

  const screen = (name) => page.locator(`[data-screen="${name}"]`).waitFor();
  const alert = () => page.locator('.vo-alert--danger').first();
  const setLocale = (locale) => page.evaluate((l) => window.vorselBridge.call('locale.set', { locale: l }), locale);

  before(async () => {
    box = scratch('frame');
    service = await startService(join(box.dir, 'service'));
    await startProgram();
    browser = await startBrowser();
    page = await browser.context.newPage();
    await page.setViewportSize({ width: 1200, height: 800 });
    page.on('console', (m) => m.type() === 'error' && console.log('[page]', m.text()));
    page.on('pageerror', (e) => console.log('[page error]', e.message));
  });

  after(async () => {
    await browser?.close();
    await server?.stop();
    await service?.stop();
    box?.remove();
  });

  it('asks for the language on the first run, in the language highlighted', async () => {
    await page.goto(`${origin}/?token=${server.out.stdout.match(/token=([0-9a-f]+)/)[1]}`);
    await screen('language');
    await page.getByRole('heading', { name: 'Выберите язык' }).waitFor();
    await page.getByText('Его можно поменять потом в настройках').waitFor();
    await shoot(page, 'language-ru');
    // Moving to the other choice speaks its language.
    await page.keyboard.press('Tab');
    await page.getByRole('heading', { name: 'Choose your language' }).waitFor();
    await page.getByText('You can change it later in Settings').waitFor();
    await shoot(page, 'language-en');
    await page.keyboard.press('Enter');
    // Nobody ever signed in here: the sign-up screen.
    await screen('signup');
    assert.equal(new URL(page.url()).pathname, '/signup');
    await page.getByRole('heading', { name: 'Create your account' }).waitFor();
    await shoot(page, 'signup-en');
  });

  it('signs up with the mailed code, and the code step survives a reload', async () => {
    await page.getByLabel('Nickname', { exact: true }).fill('Anna');
    await page.getByLabel('Username', { exact: true }).fill('@Anna K');
    assert.equal(await page.getByLabel('Username', { exact: true }).inputValue(), 'AnnaK');
    await page.getByText('The name is free').waitFor();
    await page.getByLabel('Email', { exact: true }).fill(anna.email);
    await page.getByLabel('Password', { exact: true }).fill('short');
    const getCode = page.getByRole('button', { name: 'Get the code' });
    assert.equal(await getCode.isDisabled(), true, 'consent is needed first');
    await page.getByRole('checkbox').check();
    await getCode.click();
    await alert().filter({ hasText: 'Password is too short — use at least 8 characters' }).waitFor();
    await page.getByLabel('Password', { exact: true }).fill(anna.password);
    await page.getByLabel('Password', { exact: true }).press('Enter');

    await screen('signup-code');
    await page.getByText(`We sent a 6-digit code to ${anna.email}`).waitFor();
    assert.match(await page.locator('[data-resend="waiting"]').textContent(), /^New code in (60|59|58) s$/);
    const code = await service.code(anna.email);
    await shoot(page, 'signup-code-en');

    // A reload keeps the step and asks for the password again, in whatever language is chosen.
    await setLocale('ru');
    await page.reload();
    await screen('signup-code');
    await page.getByText('Введите пароль ещё раз — код из письма остаётся тем же').waitFor();
    await shoot(page, 'signup-code-ru');
    await setLocale('en');
    await page.reload();
    await screen('signup-code');
    await page.getByText('Type the password once more — the code from the email still works').waitFor();
    const codeField = page.getByLabel('Code', { exact: true });
    await codeField.fill('12a34b56c7');
    assert.equal(await codeField.inputValue(), '123456');
    if (code !== '123456') {
      await page.getByLabel('Password', { exact: true }).fill(anna.password);
      await page.getByRole('button', { name: 'Create account' }).click();
      await alert().filter({ hasText: 'Wrong code' }).waitFor();
      await shoot(page, 'code-wrong-en');
    }
    await codeField.fill(code);
    await page.getByLabel('Password', { exact: true }).fill(anna.password);
    await page.getByLabel('Password', { exact: true }).press('Enter');

    await screen('shell');
    assert.equal(new URL(page.url()).pathname, '/today');
    await page.getByRole('heading', { name: 'Today' }).waitFor();
    await page.locator('[data-sync-icon]').waitFor();
    await shoot(page, 'today-en');
  });

  it('changes the nickname from the settings, with the keyboard', async () => {
    await page.getByRole('link', { name: 'Settings' }).first().click();
    await screen('shell');
    await page.getByRole('heading', { name: 'Settings' }).waitFor();
    assert.equal(new URL(page.url()).pathname, '/settings');
    await page.getByText('@annak').waitFor();
    await shoot(page, 'settings-en');

    await page.getByRole('button', { name: 'Edit: Nickname' }).click();
    const dialog = page.getByRole('dialog', { name: 'Change nickname' });
    await dialog.waitFor();
    await shoot(page, 'dialog-nickname-en');
    // Esc closes and forgets.
    await page.keyboard.press('Escape');
    await dialog.waitFor({ state: 'detached' });
    await page.getByRole('button', { name: 'Edit: Nickname' }).click();
    await dialog.waitFor();
    const field = dialog.getByLabel('Nickname', { exact: true });
    assert.equal(await field.inputValue(), 'Anna');
    await field.fill('   ');
    assert.equal(await dialog.getByRole('button', { name: 'Save' }).isDisabled(), true);
    await field.fill('Анна К.');
    await field.press('Enter');
    await page.locator('.vo-toast').filter({ hasText: 'Nickname changed' }).waitFor();
    await dialog.waitFor({ state: 'detached' });
    await page.locator('[data-profile-name]').filter({ hasText: 'Анна К.' }).waitFor();
    await page.locator('.vo-account-chip').filter({ hasText: 'Анна К.' }).waitFor();

    // The other dialogs open and close too.
    for (const [button, title, shot] of [
      ['Edit: Username', 'Change username', 'dialog-username-en'],
      ['Change password', 'Change password', 'dialog-password-en'],
      ['Change email', 'Change email', 'dialog-email-en'],
      ['Sign out other devices', 'Other devices', 'dialog-sessions-en'],
      ['Delete account', 'Delete account', 'dialog-delete-en'],
    ]) {
      await page.getByRole('button', { name: button }).first().click();
      const d = page.getByRole('dialog', { name: title });
      await d.waitFor();
      await shoot(page, shot);
      await page.keyboard.press('Escape');
      await d.waitFor({ state: 'detached' });
    }
  });

  it('crops and uploads an avatar, and refuses what is not a picture', async () => {
    // A 400 × 300 picture drawn in the page: left half green, right half dark.
    const png = Buffer.from(
      await page.evaluate(() => {
        const c = document.createElement('canvas');
        c.width = 400;
        c.height = 300;
        const g = c.getContext('2d');
        g.fillStyle = '#66f21f';
        g.fillRect(0, 0, 200, 300);
        g.fillStyle = '#16170f';
        g.fillRect(200, 0, 200, 300);
        return c.toDataURL('image/png').split(',')[1];
      }),
      'base64',
    );
    await page.getByRole('button', { name: 'Avatar' }).click();
    const dialog = page.getByRole('dialog', { name: 'Avatar' });
    await dialog.waitFor();
    const picker = dialog.locator('input[type=file]');
    await picker.setInputFiles({ name: 'notes.txt', mimeType: 'text/plain', buffer: Buffer.from('not a picture') });
    await dialog.locator('.vo-alert--danger').filter({ hasText: 'That is not an image' }).waitFor();
    await picker.setInputFiles({ name: 'me.png', mimeType: 'image/png', buffer: png });
    const crop = dialog.locator('.vo-crop');
    await crop.waitFor();
    const box = await crop.boundingBox();
    assert.equal(Math.round(box.width), 260);
    const zoom = dialog.getByRole('slider');
    assert.equal(await zoom.inputValue(), '1');
    await crop.focus();
    await page.keyboard.press('+');
    assert.equal(Number(await zoom.inputValue()).toFixed(2), '1.10');
    await shoot(page, 'dialog-avatar-en');
    await dialog.getByRole('button', { name: 'Save' }).click();
    await page.locator('.vo-toast').filter({ hasText: 'Avatar updated' }).waitFor();
    await dialog.waitFor({ state: 'detached' });
    const src = await page.locator('.vo-profile__avatar img').getAttribute('src');
    assert.match(src, /\/api\/v1\/avatars\//);
    // The service keeps the 256 × 256 JPEG the crop made.
    const stored = await page.evaluate(async (url) => {
      const img = new Image();
      img.src = url;
      await img.decode();
      return [img.naturalWidth, img.naturalHeight];
    }, src);
    assert.deepEqual(stored, [256, 256]);
  });

  it('speaks Russian after the language changes in the settings', async () => {
    await page.getByRole('tab', { name: 'Appearance' }).click();
    await page.getByRole('radio', { name: 'Русский' }).click();
    await page.getByRole('heading', { name: 'Настройки' }).waitFor();
    await shoot(page, 'settings-appearance-ru');
    await page.getByRole('tab', { name: 'Аккаунт' }).click();
    await page.getByText('Синхронизация', { exact: true }).waitFor();
    await shoot(page, 'settings-ru');
    await page.getByRole('button', { name: 'Изменить: Ник' }).click();
    await page.getByRole('dialog', { name: 'Сменить ник' }).waitFor();
    await shoot(page, 'dialog-nickname-ru');
    await page.keyboard.press('Escape');
    for (const [button, title, shot] of [
      ['Изменить: Имя пользователя', 'Сменить имя пользователя', 'dialog-username-ru'],
      ['Сменить пароль', 'Сменить пароль', 'dialog-password-ru'],
      ['Сменить почту', 'Сменить почту', 'dialog-email-ru'],
      ['Выйти на других устройствах', 'Другие устройства', 'dialog-sessions-ru'],
      ['Удалить аккаунт', 'Удалить аккаунт', 'dialog-delete-ru'],
      ['Аватарка', 'Аватарка', 'dialog-avatar-ru'],
    ]) {
      await page.getByRole('button', { name: button }).first().click();
      const d = page.getByRole('dialog', { name: title });
      await d.waitFor();
      await shoot(page, shot);
      await page.keyboard.press('Escape');
      await d.waitFor({ state: 'detached' });
    }
    await page.getByRole('link', { name: 'Сегодня' }).click();
    await page.getByRole('heading', { name: 'Сегодня' }).waitFor();
    await shoot(page, 'today-ru');
  });

  it('signs out to the sign-in screen', async () => {
    await page.getByRole('link', { name: 'Настройки' }).first().click();
    await page.locator('[data-sign-out]').click();
    await screen('signin');
    assert.equal(new URL(page.url()).pathname, '/signin');
    await page.getByRole('heading', { name: 'Вход в Vorsel' }).waitFor();
    await shoot(page, 'signin-ru');
    await page.getByRole('link', { name: 'Зарегистрироваться' }).click();
    await screen('signup');
    await page.getByRole('heading', { name: 'Создайте аккаунт' }).waitFor();
    await shoot(page, 'signup-ru');
    await page.getByRole('link', { name: 'Войти' }).click();
    await page.getByRole('link', { name: 'Забыли пароль?' }).click();
    await screen('forgot-password');
    await shoot(page, 'forgot-ru');
    await page.goBack();
    await screen('signin');
    await setLocale('en');
    await page.reload();
    await page.getByRole('heading', { name: 'Sign in to Vorsel' }).waitFor();
    await shoot(page, 'signin-en');
  });

  it('says when a code is used up after five wrong tries', async () => {
    const email = 'boris@example.org';
    await page.getByRole('link', { name: 'Sign up' }).click();
    await screen('signup');
    await page.getByLabel('Nickname', { exact: true }).fill('Boris');
    await page.getByLabel('Username', { exact: true }).fill('boris');
    await page.getByText('The name is free').waitFor();
    await page.getByLabel('Email', { exact: true }).fill(email);
    await page.getByLabel('Password', { exact: true }).fill(anna.password);
    await page.getByRole('checkbox').check();
    await page.getByRole('button', { name: 'Get the code' }).click();
    await screen('signup-code');
    const code = await service.code(email);
    const wrong = code === '111111' ? '222222' : '111111';
    const field = page.getByLabel('Code', { exact: true });
    const verifies = () => service.requests('POST', '/api/v1/auth/sign-up/verify').length;
    for (let i = 0; i < 5; i++) {
      const before = verifies();
      await field.fill(wrong);
      await field.press('Enter');
      await waitFor('the code to be checked', () => verifies() > before);
      await alert().filter({ hasText: 'Wrong code' }).waitFor();
      await page.locator('button[type=submit]:not([aria-busy])').waitFor();
    }
    await field.fill(code);
    await field.press('Enter');
    await alert().filter({ hasText: 'The code has expired — request a new one' }).waitFor();
    await shoot(page, 'code-expired-en');
    await page.getByRole('button', { name: 'Back' }).click();
    await screen('signup');
    await page.getByRole('link', { name: 'Sign in' }).click();
    await screen('signin');
  });

  it('resets the password through the mailed link and signs in with the new one', async () => {
    await page.getByRole('link', { name: 'Forgot your password?' }).click();
    await screen('forgot-password');
    await shoot(page, 'forgot-en');
    const send = page.getByRole('button', { name: 'Send the link' });
    await page.getByLabel('Email', { exact: true }).fill('anna');
    assert.equal(await send.isDisabled(), true);
    await page.getByLabel('Email', { exact: true }).fill(anna.email);
    await send.click();
    await page.getByText(`If ${anna.email} has a Vorsel account, we have sent it a letter with a link.`).waitFor();
    await shoot(page, 'forgot-sent-en');
    const token = await service.mailed(anna.email, /reset-password\?token=([A-Za-z0-9_-]+)/);

    // Without a token the form cannot be used.
    await page.goto(`${origin}/reset-password`);
    await screen('reset-password');
    await page.getByText('This link has expired or was already used. Request a new one.').waitFor();
    assert.equal(await page.getByLabel('New password', { exact: true }).isDisabled(), true);
    await page.getByRole('link', { name: 'Request a new link' }).waitFor();
    await shoot(page, 'reset-invalid-en');

    await page.goto(`${origin}/reset-password?token=${token}`);
    await screen('reset-password');
    await page.getByLabel('New password', { exact: true }).fill(anna.newPassword);
    await page.getByLabel('Repeat the password', { exact: true }).fill(anna.newPassword + 'x');
    await page.getByRole('button', { name: 'Save the password' }).click();
    await alert().filter({ hasText: 'The passwords do not match' }).waitFor();
    await page.getByLabel('Repeat the password', { exact: true }).fill(anna.newPassword);
    await shoot(page, 'reset-en');
    await page.getByRole('button', { name: 'Save the password' }).click();
    await page.getByText('Password changed. Sign in with the new password on all your devices.').waitFor();
    await page.getByRole('button', { name: 'Sign in' }).click();

    await screen('signin');
    await page.getByLabel('Email', { exact: true }).fill(anna.email);
    await page.getByLabel('Password', { exact: true }).fill(anna.password);
    await page.getByLabel('Password', { exact: true }).press('Enter');
    await alert().filter({ hasText: 'Wrong email or password' }).waitFor();
    await page.getByLabel('Password', { exact: true }).fill(anna.newPassword);
    await page.getByLabel('Password', { exact: true }).press('Enter');
    await screen('signin-code');
    await shoot(page, 'signin-code-en');
    await page.getByLabel('Code', { exact: true }).fill(await service.code(anna.email));
    await page.getByLabel('Code', { exact: true }).press('Enter');
    await screen('shell');
    assert.equal(new URL(page.url()).pathname, '/today');
    await page.locator('.vo-account-chip').filter({ hasText: 'Анна К.' }).waitFor();
  });

  it('starts without the service from the remembered user and its local data', async () => {
    // The page remembers the last page; a fresh window comes back to it.
    await page.getByRole('link', { name: 'Settings' }).first().click();
    await page.getByRole('heading', { name: 'Settings' }).waitFor();
    await server.stop();
    await service.stop();
    const address = await startProgram();
    const fresh = await browser.context.newPage();
    await fresh.setViewportSize({ width: 1200, height: 800 });
    page = fresh;
    await page.goto(address);
    await screen('shell');
    assert.equal(new URL(page.url()).pathname, '/settings', 'the last page is restored in a fresh window');
    await page.locator('.vo-badge').filter({ hasText: 'Offline' }).waitFor();
    await page.locator('[data-sync-icon="offline"]').waitFor();
    await page.locator('.vo-sync').filter({ hasText: 'Offline — changes are saved on this device' }).waitFor();
    await page.locator('[data-profile-name]').filter({ hasText: 'Анна К.' }).waitFor();
    await shoot(page, 'settings-offline-en');
    await setLocale('ru');
    await page.getByRole('link', { name: 'Сегодня' }).click();
    await page.locator('.vo-sync').filter({ hasText: 'Нет сети — изменения сохранены на устройстве' }).waitFor();
    await shoot(page, 'today-offline-ru');
  });
});

// A service that declares the code step unnecessary: both sign-up and sign-in land on Today at once.
describe('codeless sign-up and sign-in', () => {
  let box, service, server, browser, page;

  before(async () => {
    box = scratch('codeless');
    service = await startService(join(box.dir, 'service'), { extra: ['--codeless'] });
    server = launch(['--serve', '--service-origin', service.origin], { env: { ...box.env, LANG: 'en_US.UTF-8', LC_ALL: '' } });
    const address = await waitFor('the printed address', () => server.out.stdout.match(/http:\/\/127\.0\.0\.1:\d+\/\?token=[0-9a-f]+/)?.[0]);
    browser = await startBrowser();
    page = await browser.context.newPage();
    await page.setViewportSize({ width: 1200, height: 800 });
    await page.goto(address);
  });

  after(async () => {
    await browser?.close();
    await server?.stop();
    await service?.stop();
    box?.remove();
  });

  it('skips the code step both ways', async () => {
    await page.locator('[data-screen="language"]').waitFor();
    await page.getByRole('button', { name: 'English' }).click();
    await page.locator('[data-screen="signup"]').waitFor();
    await page.getByLabel('Username', { exact: true }).fill('vera');
    await page.getByText('The name is free').waitFor();
    await page.getByLabel('Email', { exact: true }).fill('vera@example.org');
    await page.getByLabel('Password', { exact: true }).fill('Correct-Horse-9');
    await page.getByRole('checkbox').check();
    await page.getByLabel('Password', { exact: true }).press('Enter');
    await page.locator('[data-screen="shell"]').waitFor();
    assert.equal(new URL(page.url()).pathname, '/today');
    // An empty nickname becomes the part of the address before "@".
    await page.locator('.vo-account-chip').filter({ hasText: 'vera' }).waitFor();
    assert.deepEqual(service.requests('POST', '/api/v1/auth/sign-up/verify').length, 1);

    await page.getByRole('link', { name: 'Settings' }).first().click();
    await page.locator('[data-sign-out]').click();
    await page.locator('[data-screen="signin"]').waitFor();
    await page.getByLabel('Email', { exact: true }).fill('vera@example.org');
    await page.getByLabel('Password', { exact: true }).fill('Correct-Horse-9');
    await page.getByLabel('Password', { exact: true }).press('Enter');
    await page.locator('[data-screen="shell"]').waitFor();
    assert.equal(new URL(page.url()).pathname, '/today');
    assert.equal(await page.locator('[data-screen="signin-code"]').count(), 0);
  });
});

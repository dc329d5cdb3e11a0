// Habits and statistics in a real browser against browser mode and a real vorsel-server: the
// section is switched on in the settings, a habit is made in its dialog and checked off on two days
// (the device's clock moved a day forward by libfaketime), its strip and streaks show it, and the
// statistics page shows the completions and the focus time, in both languages and both themes.
import { after, before, describe, it } from 'node:test';
import assert from 'node:assert/strict';
import { writeFileSync } from 'node:fs';
import { join } from 'node:path';

import { openDevice, scratch, signIn, startServer } from './lib/accounts.mjs';
import { startBrowser } from './lib/browser.mjs';
import { shoot } from './lib/screens.mjs';
import { launch, waitFor } from './lib/vorsel.mjs';

const fakeTime = '/usr/lib/x86_64-linux-gnu/faketime/libfaketimeMT.so.1';

// A device whose wall clock follows `clockFile` ("+0" now, "+1d" a day ahead), read again every
// second; the monotonic clock stays real so timers keep their pace.
async function startShiftedDevice(name, serviceOrigin, clockFile) {
  const box = scratch(name);
  writeFileSync(clockFile, '+0\n');
  const env = { ...box.env, LD_PRELOAD: fakeTime, FAKETIME_TIMESTAMP_FILE: clockFile, FAKETIME_CACHE_DURATION: '1', DONT_FAKE_MONOTONIC: '1' };
  const app = launch(['--serve', '--service-origin', serviceOrigin], { env, cwd: box.dir });
  const address = await waitFor('the printed address', () => app.out.stdout.match(/http:\/\/127\.0\.0\.1:\d+\/\?token=[0-9a-f]+/)?.[0]);
  return {
    address,
    stop: async () => {
      await app.stop();
      box.remove();
    },
  };
}

const call = (page, cmd, args = {}) => page.evaluate(({ cmd, args }) => window.vorselBridge.call(cmd, args), { cmd, args });

// Closes the toasts of the actions so that screenshots show the page.
async function clearToasts(page) {
  for (const close of await page.locator('.vo-toast__close').all()) await close.click().catch(() => {});
  await page.locator('.vo-toast').first().waitFor({ state: 'detached', timeout: 3000 }).catch(() => {});
}

async function go(page, path) {
  await page.evaluate((p) => {
    history.pushState(null, '', p);
    dispatchEvent(new PopStateEvent('popstate'));
  }, path);
  await page.locator(`main[data-page="${path.slice(1)}"]:not([aria-busy])`).waitFor();
}

describe('habits and statistics', () => {
  let box, clockFile, server, device, browser, page;

  before(async () => {
    box = scratch('habits-e2e');
    clockFile = join(box.dir, 'clock');
    server = await startServer(box.dir);
    device = await startShiftedDevice('habits-a', server.origin, clockFile);
    browser = await startBrowser();
    page = await openDevice(browser.context, device);
    await signIn(page, { email: 'habits@example.com', signUp: true });
  });

  after(async () => {
    await browser?.close();
    await device?.stop();
    await server?.stop();
    box?.remove();
  });

  it('a habit checked off on two days shows in its strip, its streaks and the statistics', async () => {
    // Off by default: no sidebar entry, and the page sends the user to the settings.
    await assert.rejects(page.locator('.vo-nav__item[href="/habits"]').waitFor({ timeout: 500 }));
    await page.evaluate(() => {
      history.pushState(null, '', '/habits');
      dispatchEvent(new PopStateEvent('popstate'));
    });
    await page.locator('main[data-page="settings"]').waitFor();
    await page.getByRole('tab', { name: 'Возможности' }).click();
    await page.locator('[data-switch="habits"]').click();
    await page.locator('[data-switch="habitAutoSkip"]').waitFor();
    await page.getByRole('button', { name: 'Что это?' }).click();
    await shoot(page, 'habits-settings-ru');

    await page.locator('.vo-nav__item[href="/habits"]').click();
    await page.locator('main[data-page="habits"]:not([aria-busy]) [data-empty]').waitFor();
    await shoot(page, 'habits-empty-ru');

    // The dialog: the first template is picked; the walk sets three times a week; our own title and
    // a daily schedule.
    await page.locator('[data-new-habit]').click();
    const dialog = page.locator('[data-habit-dialog]');
    await dialog.waitFor();
    assert.equal(await dialog.locator('[data-template="water"]').getAttribute('aria-pressed'), 'true');
    await dialog.locator('[data-template="walk"]').click();
    await waitFor('the walk preview', async () => (await dialog.locator('[data-preview]').textContent()) === '3 раза в неделю');
    assert.equal(await dialog.locator('input.vo-input').inputValue(), 'Прогулка 30 минут');
    await dialog.locator('[data-template="custom"]').click();
    assert.equal(await dialog.locator('input.vo-input').inputValue(), '');
    assert.equal(await dialog.locator('[data-save-habit]').isDisabled(), true);
    await dialog.locator('input.vo-input').fill('Зарядка 10 минут');
    await dialog.locator('[data-kind="days"]').click();
    await dialog.locator('[data-day]').first().waitFor();
    await dialog.locator('[data-kind="daily"]').click();
    await waitFor('the daily preview', async () => (await dialog.locator('[data-preview]').textContent()) === 'каждый день');
    await shoot(page, 'habit-dialog-ru');
    await dialog.locator('[data-save-habit]').click();
    await dialog.waitFor({ state: 'detached' });

    const card = page.locator('li.vo-habit', { hasText: 'Зарядка 10 минут' });
    await card.locator('[data-complete-habit]').click();
    await card.locator('[data-done-today]').waitFor();
    assert.match(await card.locator('.vo-habit__strip').getAttribute('data-strip'), / done$/);

    // The next day: the habit is due again.
    writeFileSync(clockFile, '+1d\n');
    await waitFor(
      'the day to move',
      async () => {
        await call(page, 'window.visibility', { visible: true });
        return (await card.locator('[data-complete-habit]').count()) === 1;
      },
      { timeoutMs: 15000, intervalMs: 500 },
    );
    await card.locator('[data-complete-habit]').click();
    await card.locator('[data-done-today]').waitFor();
    assert.match(await card.locator('.vo-habit__strip').getAttribute('data-strip'), / done done$/);
    await card.locator('[data-current="2"]').waitFor();
    await page.locator('[data-overall="2"]').waitFor();
    assert.equal(await card.locator('.vo-habit__best').textContent(), 'Рекорд: 2');
    await clearToasts(page);
    await shoot(page, 'habits-ru');

    // A task with focus time in a project, completed: the statistics count it beside the habit.
    const project = await call(page, 'projects.create', { name: 'Работа', color: 'berry' });
    const task = await call(page, 'tasks.createFromParsed', { parsed: { title: 'Отчёт' }, context: { projectId: project.id } });
    await call(page, 'tasks.saveFocusTime', { id: task.id, ms: 25 * 60 * 1000 + 30 * 1000 });
    await call(page, 'tasks.complete', { id: task.id });

    // G then S opens the statistics.
    await page.locator('body').click({ position: { x: 5, y: 5 } });
    await page.keyboard.press('g');
    await page.keyboard.press('s');
    await page.locator('main[data-page="stats"]:not([aria-busy])').waitFor();
    await page.locator('[data-summary] [data-total="3"]').waitFor();
    assert.equal(await page.locator('[data-tile="today"] .vo-stats-tile__value').textContent(), '2');
    assert.equal(await page.locator('[data-tile="streak"] .vo-stats-tile__value').textContent(), '2 дня');
    assert.equal(await page.locator('[data-focus-total]').textContent(), 'Всего: 25 мин');
    assert.equal(await page.locator('[data-focus] [data-project]').first().textContent(), 'Работа25 мин');
    await page.locator('[data-missed="0"]').waitFor();
    assert.equal(await page.locator('[data-chart] [data-done="2"]').count(), 1);
    await clearToasts(page);
    await page.setViewportSize({ width: 1280, height: 1500 });
    await shoot(page, 'stats-ru');
    await page.locator('[data-range-choice="7"]').click();
    await page.locator('main[data-page="stats"][data-range="7"]').waitFor();
    assert.equal(await page.locator('[data-chart] .vo-stats-chart__slot').count(), 7);

    // English, then the dark theme.
    await call(page, 'locale.set', { locale: 'en' });
    await page.getByRole('heading', { name: 'Statistics', level: 1 }).waitFor();
    assert.equal(await page.locator('[data-focus-total]').textContent(), 'Total: 25 min');
    await shoot(page, 'stats-en');
    await page.emulateMedia({ colorScheme: 'dark' });
    await shoot(page, 'stats-en-dark');
    await page.setViewportSize({ width: 1280, height: 720 });
    await go(page, '/habits');
    await page.locator('li.vo-habit', { hasText: 'Зарядка 10 минут' }).locator('[data-done-today]', { hasText: 'Done today' }).waitFor();
    await shoot(page, 'habits-en-dark');
    await page.locator('li.vo-habit [data-habit-title]').click();
    await page.locator('[data-habit-dialog] [data-delete-habit]').waitFor();
    await shoot(page, 'habit-dialog-en-dark');
    await page.keyboard.press('Escape');
    await page.emulateMedia({ colorScheme: 'light' });
    await shoot(page, 'habits-en');
  });
});

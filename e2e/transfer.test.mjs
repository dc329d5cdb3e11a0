// Moving tasks in and out in a real browser against browser mode and a real vorsel-server: files of
// two task managers imported through the settings' data section, an unreadable file refused, and
// the exports downloaded (Russian and English spreadsheet, Markdown) or printed.
import { after, before, describe, it } from 'node:test';
import assert from 'node:assert/strict';
import { readFileSync } from 'node:fs';
import { join } from 'node:path';

import { openDevice, scratch, signIn, startDevice, startServer } from './lib/accounts.mjs';
import { startBrowser } from './lib/browser.mjs';
import { shoot } from './lib/screens.mjs';
import { repo, waitFor } from './lib/vorsel.mjs';

const fixtures = join(repo, 'core', 'tests', 'fixtures', 'transfer');
const fixture = (name, as = name) => ({ name: as, mimeType: 'text/csv', buffer: readFileSync(join(fixtures, name)) });

async function go(page, path) {
  await page.evaluate((p) => {
    history.pushState(null, '', p);
    dispatchEvent(new PopStateEvent('popstate'));
  }, path);
}

async function openDataTab(page) {
  await go(page, '/settings');
  await page.locator('#settings-tab-data').click();
  await page.locator('[data-transfer]').waitFor();
}

async function downloaded(page, button) {
  const [download] = await Promise.all([page.waitForEvent('download'), page.locator(`[data-export="${button}"]`).click()]);
  const path = await download.path();
  return { name: download.suggestedFilename(), bytes: readFileSync(path) };
}

describe('moving data in and out', () => {
  let box, server, device, browser, page;

  before(async () => {
    box = scratch('transfer-e2e');
    server = await startServer(box.dir);
    device = await startDevice('transfer', server.origin);
    browser = await startBrowser();
    page = await openDevice(browser.context, device);
    await signIn(page, { email: 'mover@example.com', signUp: true });
  });

  after(async () => {
    await browser?.close();
    await device?.stop();
    await server?.stop();
    box?.remove();
  });

  it('imports a Todoist project and a TickTick backup after asking, and refuses a file it cannot read', async () => {
    await openDataTab(page);
    await shoot(page, 'transfer-data-ru');

    await page.locator('[data-import-files]').setInputFiles([{ name: 'notes.txt', mimeType: 'text/plain', buffer: Buffer.from('Hello, world\n') }]);
    const problem = page.locator('[data-transfer] .vo-alert');
    await problem.waitFor();
    assert.equal(await problem.textContent(), 'Не получилось прочитать файл. Нужен CSV из Todoist или TickTick либо Tasks.json из Google');
    await shoot(page, 'transfer-unreadable-ru');

    await page.locator('[data-import-files]').setInputFiles([fixture('todoist_sections.csv', 'Ремонт.csv'), fixture('ticktick_lists.csv', 'TickTick backup.csv')]);
    const dialog = page.locator('[data-import-confirm]');
    await dialog.waitFor();
    assert.equal(await problem.count(), 0);
    assert.equal(await page.locator('.vo-dialog__title').textContent(), 'Импортировать задачи?');
    assert.deepEqual(await dialog.locator('p').allTextContents(), ['Найдено задач: 9. Новых проектов: 3.', 'Выполненные (2) не переносятся.']);
    await shoot(page, 'transfer-confirm-ru');
    // Nothing exists before the answer.
    assert.equal(await page.locator('.vo-project-nav .vo-nav__label').count(), 0);

    await page.locator('[data-import-start]').click();
    await page.locator('.vo-toast', { hasText: 'Импортировано 9 задач' }).waitFor();
    await dialog.waitFor({ state: 'detached' });
    await waitFor('the new projects in the sidebar', async () => (await page.locator('.vo-project-nav .vo-nav__label').count()) === 3);
    assert.deepEqual(await page.locator('.vo-project-nav .vo-nav__label').allTextContents(), ['Ремонт', 'Ремонт', 'Работа']);

    await go(page, '/inbox');
    await page.locator('main[data-page="inbox"]:not([aria-busy])').waitFor();
    const inbox = page.locator('main li.vo-task-row:not(.vo-task-row--nested) .vo-task-row__title');
    await waitFor('the imported inbox tasks', async () => (await inbox.count()) === 2);
    assert.deepEqual(await inbox.allTextContents(), ['Купить хлеб', 'Позвонить маме']);
    await shoot(page, 'transfer-imported-inbox-ru');
  });

  it('downloads the spreadsheet and the outline, and prints the page', async () => {
    await openDataTab(page);
    const csv = await downloaded(page, 'csv');
    const today = (await page.evaluate(() => window.vorselBridge.call('clock.today'))).today;
    assert.equal(csv.name, `vorsel-${today}.csv`);
    const text = csv.bytes.toString('utf8');
    assert.ok(csv.bytes.subarray(0, 3).equals(Buffer.from([0xef, 0xbb, 0xbf])), 'starts with a byte-order mark');
    const rows = text.slice(1).split('\r\n');
    assert.equal(rows[0], 'Задача;Проект;Раздел;Родительская задача;Статус;Приоритет;Дата;Время;Крайний срок;Повтор;Теги;Описание;Создана;Выполнена');
    const created = '\\d{4}-\\d\\d-\\d\\d \\d\\d:\\d\\d';
    assert.match(rows[1], new RegExp(`^Купить хлеб;Без проекта;;;Открыта;P1;;;;;"дом, магазин";;${created};$`));
    assert.match(rows.find((r) => r.startsWith('Вынести мусор;')) ?? '', new RegExp(`^Вынести мусор;Ремонт;Кухня;Снять плитку;Открыта;;;;;;;;${created};$`));
    assert.equal(rows.at(-1), '', 'ends with CR LF');

    const md = await downloaded(page, 'markdown');
    assert.equal(md.name, `vorsel-${today}.md`);
    const outline = md.bytes.toString('utf8');
    assert.ok(outline.startsWith(`# Vorsel — задачи на ${today}\n\n## Без проекта\n\n- [ ] Купить хлеб — P1 · #дом · #магазин\n`), outline);
    assert.ok(outline.includes('### Кухня\n\n- [ ] Снять плитку — P1\n  - [ ] Вынести мусор\n- [ ] Повесить шкафы\n'), outline);

    await page.locator('[data-export="print"]').click();
    const frame = page.locator('iframe[data-print-frame]');
    await frame.waitFor({ state: 'attached' });
    const printed = page.frameLocator('iframe[data-print-frame]');
    assert.equal(await printed.locator('h1').textContent(), `Vorsel — задачи на ${today}`);
    assert.deepEqual(await printed.locator('h2').allTextContents(), ['Без проекта', 'Ремонт', 'Ремонт', 'Работа']);
  });

  it('writes the English spreadsheet with commas', async () => {
    await page.evaluate(() => window.vorselBridge.call('locale.set', { locale: 'en' }));
    await page.locator('#settings-tab-data', { hasText: 'Data' }).waitFor();
    await shoot(page, 'transfer-data-en');
    const csv = await downloaded(page, 'csv');
    const rows = csv.bytes.toString('utf8').slice(1).split('\r\n');
    assert.equal(rows[0], 'Task,Project,Section,Parent task,Status,Priority,Date,Time,Deadline,Repeat,Tags,Description,Created,Completed');
    assert.match(rows[1], /^Купить хлеб,No project,,,Open,P1,,,,,"дом, магазин",,\d{4}-\d\d-\d\d \d\d:\d\d,$/);

    await page.locator('[data-import-files]').setInputFiles([fixture('google_tasks.json', 'Tasks.json')]);
    await page.locator('[data-import-confirm]').waitFor();
    assert.deepEqual(await page.locator('[data-import-confirm] p').allTextContents(), ['Tasks found: 7. New projects: 1.', 'Completed tasks (2) are not imported.']);
    await shoot(page, 'transfer-confirm-en');
    await page.locator('[data-import-confirm] button', { hasText: 'Cancel' }).click();
    await page.locator('[data-import-confirm]').waitFor({ state: 'detached' });
    assert.equal(await page.locator('.vo-project-nav .vo-nav__label').count(), 3);
  });
});

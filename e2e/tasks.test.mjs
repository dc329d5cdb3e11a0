// Planning with tasks in a real browser against browser mode and a real vorsel-server: completing
// and undoing, a repeating task, dragging, bulk deletion and the trash, the keyboard, and a second
// device of the same account that follows every change without reloading.
import { after, before, describe, it } from 'node:test';
import assert from 'node:assert/strict';
import { mkdirSync } from 'node:fs';
import { join } from 'node:path';

import { openDevice, scratch, signIn, startDevice, startServer } from './lib/accounts.mjs';
import { startBrowser } from './lib/browser.mjs';
import { build, waitFor } from './lib/vorsel.mjs';

const rowTitles = (page, scope = 'main') =>
  page.locator(`${scope} li.vo-task-row:not(.is-leaving):not(.vo-task-row--nested) > .vo-task-row__main .vo-task-row__title`).allTextContents();

const row = (page, title) => page.locator('main li.vo-task-row:not(.vo-task-row--nested)', { has: page.locator(`.vo-task-row__title:text-is("${title}")`) });

async function today(page) {
  return (await page.evaluate(() => window.vorselBridge.call('clock.today'))).today;
}

function addDays(date, n) {
  const [y, m, d] = date.split('-').map(Number);
  return new Date(Date.UTC(y, m - 1, d + n)).toISOString().slice(0, 10);
}

// A task made the way the quick-add field makes one, with the fields the parser would have found.
async function createTask(page, parsed, context = {}) {
  const made = await page.evaluate(({ parsed, context }) => window.vorselBridge.call('tasks.createFromParsed', { parsed, context }), { parsed, context });
  assert.ok(made?.id, `created ${parsed.title}`);
  return made.id;
}

// Follows a link inside the app (no reload) and waits for the page to have its data.
async function go(page, path) {
  await page.evaluate((p) => {
    history.pushState(null, '', p);
    dispatchEvent(new PopStateEvent('popstate'));
  }, path);
  const name = path.startsWith('/projects/') ? 'project' : path.slice(1);
  await page.locator(`main[data-page="${name}"]:not([aria-busy])`).waitFor();
}

async function expectTitles(page, expected, scope) {
  await waitFor(`titles ${JSON.stringify(expected)}`, async () => JSON.stringify(await rowTitles(page, scope)) === JSON.stringify(expected), {
    timeoutMs: 10000,
  }).catch(async () => assert.deepEqual(await rowTitles(page, scope), expected));
}

describe('task pages', () => {
  let box, server, deviceA, deviceB, browser, page;

  before(async () => {
    box = scratch('tasks-e2e');
    server = await startServer(box.dir);
    deviceA = await startDevice('tasks-a', server.origin);
    browser = await startBrowser();
    page = await openDevice(browser.context, deviceA);
    await signIn(page, { email: 'planner@example.com', signUp: true });
  });

  after(async () => {
    await browser?.close();
    await deviceB?.stop();
    await deviceA?.stop();
    await server?.stop();
    box?.remove();
  });

  it('completes a task with its slide-out and brings it back with the toast and with Ctrl+Z', async () => {
    await go(page, '/today');
    const field = page.locator('[data-quick-add="today"] input');
    for (const title of ['Купить хлеб', 'Позвонить маме', 'Полить цветы']) {
      await field.fill(title);
      await field.press('Enter');
      await row(page, title).waitFor();
    }
    await page.locator('main').click({ position: { x: 5, y: 5 } });
    assert.equal(await page.locator('.vo-nav__item[href="/today"] [data-nav-count]').textContent(), '3');

    await row(page, 'Позвонить маме').locator('[data-check]').click();
    await row(page, 'Позвонить маме').and(page.locator('.is-leaving')).waitFor();
    await row(page, 'Позвонить маме').waitFor({ state: 'detached' });
    const toast = page.locator('.vo-toast', { hasText: 'Задача выполнена' });
    await toast.waitFor();
    assert.match(await page.locator('[data-progress]').getAttribute('data-progress'), /^1\/3$/);
    await toast.locator('.vo-toast__action', { hasText: 'Отменить' }).click();
    await row(page, 'Позвонить маме').waitFor();
    await waitFor('the progress back at 0 of 3', async () => (await page.locator('[data-progress]').count()) === 0 || (await page.locator('[data-progress]').getAttribute('data-progress')) === '0/3');

    await row(page, 'Полить цветы').locator('[data-check]').click();
    await row(page, 'Полить цветы').waitFor({ state: 'detached' });
    await page.locator('main').click({ position: { x: 5, y: 5 } });
    await page.keyboard.press('Control+z');
    await row(page, 'Полить цветы').waitFor();
    assert.equal((await rowTitles(page)).length, 3);
  });

  it('rolls a repeating task forward to its next day', async () => {
    const day = await today(page);
    await createTask(page, { title: 'Зарядка', dueDate: day, dueTime: '07:30', recurrence: { rule: 'FREQ=DAILY', mode: 'schedule' } });
    await go(page, '/today');
    const exercise = row(page, 'Зарядка');
    await exercise.waitFor();
    assert.equal(await exercise.locator('[data-meta="repeat"]').count(), 1);
    await exercise.locator('[data-check]').click();
    await page.locator('.vo-toast', { hasText: 'Следующий раз: Завтра' }).waitFor();
    await exercise.waitFor({ state: 'detached' });

    await go(page, '/upcoming');
    const tomorrow = page.locator(`section[data-day="${addDays(day, 1)}"]`);
    await tomorrow.locator('.vo-task-row__title', { hasText: 'Зарядка' }).waitFor();
    assert.equal(await tomorrow.locator('li.vo-task-row', { hasText: 'Зарядка' }).locator('[data-meta="due"]').textContent(), 'Завтра 07:30');
  });

  it('reads a typed line on Today and shows the task on Upcoming', async () => {
    const day = await today(page);
    await go(page, '/today');
    const field = page.locator('[data-quick-add="today"] input');
    await field.fill('завтра в 18:00 позвонить Ивану');
    await field.press('Enter');
    await waitFor('the field to clear', async () => (await field.inputValue()) === '');
    assert.equal(await row(page, 'позвонить Ивану').count(), 0, 'a task for tomorrow is not on Today');
    await go(page, '/upcoming');
    const call = page.locator(`section[data-day="${addDays(day, 1)}"] li.vo-task-row`, { hasText: 'позвонить Ивану' });
    await call.waitFor();
    assert.equal(await call.locator('.vo-task-row__title').textContent(), 'позвонить Ивану');
    assert.equal(await call.locator('[data-meta="due"]').textContent(), 'Завтра 18:00');
  });

  it('reorders by dragging and keeps the order after a reload', async () => {
    for (const title of ['Первая', 'Вторая', 'Третья']) await createTask(page, { title });
    await go(page, '/inbox');
    await expectTitles(page, ['Первая', 'Вторая', 'Третья']);
    const from = await row(page, 'Третья').locator('.vo-task-row__title').boundingBox();
    const to = await row(page, 'Первая').locator('.vo-task-row__title').boundingBox();
    await page.mouse.move(from.x + 20, from.y + from.height / 2);
    await page.mouse.down();
    await page.mouse.move(from.x + 20, from.y - 10, { steps: 4 });
    await page.mouse.move(to.x + 20, to.y + 2, { steps: 8 });
    await page.locator('.vo-drop-line').waitFor();
    await page.mouse.up();
    await expectTitles(page, ['Третья', 'Первая', 'Вторая']);
    await page.reload();
    await page.locator('main[data-page="inbox"]:not([aria-busy])').waitFor();
    await expectTitles(page, ['Третья', 'Первая', 'Вторая']);

    // In another order dragging is refused with the reason.
    await page.locator('[data-sort-menu="/inbox"]').click();
    await page.locator('.vo-menu__item', { hasText: 'По названию' }).click();
    await expectTitles(page, ['Вторая', 'Первая', 'Третья']);
    const b = await row(page, 'Третья').locator('.vo-task-row__title').boundingBox();
    await page.mouse.move(b.x + 10, b.y + 5);
    await page.mouse.down();
    await page.mouse.move(b.x + 10, b.y - 60, { steps: 6 });
    await page.mouse.up();
    await page.locator('.vo-toast', { hasText: 'Перетаскивание работает в своём порядке' }).waitFor();
    await expectTitles(page, ['Вторая', 'Первая', 'Третья']);
    await page.locator('[data-sort-menu="/inbox"]').click();
    await page.locator('.vo-menu__item', { hasText: 'Свой порядок' }).click();
    await expectTitles(page, ['Третья', 'Первая', 'Вторая']);
  });

  it('deletes three picked rows from the bulk bar and restores them from the trash', async () => {
    await go(page, '/inbox');
    await row(page, 'Третья').click();
    await row(page, 'Вторая').click({ modifiers: ['Shift'] });
    await page.locator('[data-bulk]', { hasText: 'Выбрано: 3' }).waitFor();
    await row(page, 'Первая').click({ modifiers: ['Control'] });
    await page.locator('[data-bulk]', { hasText: 'Выбрано: 2' }).waitFor();
    await row(page, 'Первая').click({ modifiers: ['Control'] });
    await page.locator('[data-bulk]', { hasText: 'Выбрано: 3' }).waitFor();
    await page.locator('[data-bulk-action="delete"]').click();
    await page.locator('.vo-toast', { hasText: 'Удалено задач: 3' }).waitFor();
    await expectTitles(page, []);
    await page.locator('[data-bulk]').waitFor({ state: 'detached' });

    await go(page, '/trash');
    for (const title of ['Первая', 'Вторая', 'Третья']) {
      await page.locator('li.vo-trash__row', { hasText: title }).locator('input[type="checkbox"]').check();
    }
    await page.locator('[data-action="restore-chosen"]', { hasText: 'Вернуть (3)' }).click();
    await page.locator('li.vo-trash__row', { hasText: 'Первая' }).waitFor({ state: 'detached' });
    await go(page, '/inbox');
    await expectTitles(page, ['Третья', 'Первая', 'Вторая']);
  });

  it('runs through Today with the keyboard alone', async () => {
    const day = await today(page);
    await createTask(page, { title: 'Просроченная', dueDate: addDays(day, -2) });
    await go(page, '/today');
    await page.locator('section[data-group="overdue"]').waitFor();
    await page.locator('main').click({ position: { x: 5, y: 5 } });
    const selected = () => page.locator('li.vo-task-row.is-selected .vo-task-row__title').first().textContent();

    await page.keyboard.press('j');
    assert.equal(await selected(), 'Просроченная');
    await page.keyboard.press('t'); // to today: the overdue group empties
    await page.locator('section[data-group="overdue"]').waitFor({ state: 'detached' });
    assert.equal(await selected(), 'Просроченная');
    // There and back again: down then up, or up then down from the end of the list.
    const shown = await rowTitles(page);
    const last = shown.indexOf('Просроченная') === shown.length - 1;
    await page.keyboard.press(last ? 'k' : 'j');
    assert.notEqual(await selected(), 'Просроченная');
    await page.keyboard.press(last ? 'j' : 'k');
    assert.equal(await selected(), 'Просроченная');

    const titlesBefore = await rowTitles(page);
    await page.keyboard.press('j');
    const done = await selected();
    await page.keyboard.press('Space');
    await row(page, done).waitFor({ state: 'detached' });
    const next = titlesBefore[titlesBefore.indexOf(done) + 1] ?? titlesBefore[titlesBefore.indexOf(done) - 1];
    assert.equal(await selected(), next, 'the selection moves to the neighbour');

    await page.keyboard.press('Delete');
    await row(page, next).waitFor({ state: 'detached' });
    await page.locator('.vo-toast', { hasText: 'Задача удалена' }).waitFor();

    await page.keyboard.press('g');
    await page.keyboard.press('u');
    await page.waitForURL(/\/upcoming$/);
    await page.locator('main[data-page="upcoming"]').waitFor();
    await page.keyboard.press('g');
    await page.keyboard.press('t');
    await page.waitForURL(/\/today$/);
  });

  it('shows every change on a second device of the account without reloading', async () => {
    deviceB = await startDevice('tasks-b', server.origin);
    // Each device is its own origin with its own cookie, so one browser profile holds both.
    const other = await openDevice(browser.context, deviceB);
    await signIn(other, { email: 'planner@example.com' });
    await go(page, '/today');
    const shared = await rowTitles(page);
    await expectTitles(other, shared);

    const field = page.locator('[data-quick-add="today"] input');
    await field.fill('С другого устройства');
    await field.press('Enter');
    await row(other, 'С другого устройства').waitFor({ timeout: 15000 });

    await row(page, 'С другого устройства').locator('[data-check]').click();
    await row(other, 'С другого устройства').waitFor({ state: 'detached', timeout: 15000 });
    await other.close();
  });

  it('draws every page in light mode in Russian and English', async () => {
    const dir = join(build, 'screenshots', 'tasks');
    mkdirSync(dir, { recursive: true });
    const day = await today(page);
    const project = await page.evaluate(() => window.vorselBridge.call('projects.create', { name: 'Ремонт', color: 'ember' }));
    const section = await page.evaluate((id) => window.vorselBridge.call('sections.create', { projectId: id, name: 'Кухня' }), project.id);
    await createTask(page, { title: 'Выбрать плитку', priority: 1, durationMin: 90, tags: [{ name: 'срочно' }] }, { projectId: project.id, sectionId: section.id });
    await createTask(page, { title: 'Замерить стены', subtasks: ['Кухня', 'Коридор'] }, { projectId: project.id });
    await createTask(page, { title: 'Купить краску', dueDate: addDays(day, 3), dueTime: '18:00' }, { projectId: project.id });
    await page.setViewportSize({ width: 1280, height: 860 });
    const pages = ['/today', '/upcoming', '/inbox', '/calendar', '/projects', `/projects/${project.id}`, '/logbook', '/trash'];
    for (const locale of ['ru', 'en']) {
      await page.evaluate((l) => window.vorselBridge.call('locale.set', { locale: l }), locale);
      await page.reload();
      for (const path of pages) {
        await go(page, path);
        await page.waitForTimeout(150);
        const name = path === `/projects/${project.id}` ? 'project' : path.slice(1);
        await page.screenshot({ path: join(dir, `${name}-${locale}.png`) });
      }
    }
    await page.evaluate(() => window.vorselBridge.call('locale.set', { locale: 'ru' }));
  });
});

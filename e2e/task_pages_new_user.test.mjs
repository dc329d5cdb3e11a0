// The task pages tried the way a new user tries them, in a real browser against browser mode and a
// real vorsel-server: fields that open take the keyboard, a section is added once, drops in a
// project's list land where the line showed, the calendar's chips show the time alone, an archived
// project can be found and brought back, a task typed for another page says where it went, and the
// panel, the calendar, the board and a narrow window lay out without spilling. Screenshots of each
// in Russian and English.
import { after, before, describe, it } from 'node:test';
import assert from 'node:assert/strict';

import { openDevice, scratch, signIn, startDevice, startServer } from './lib/accounts.mjs';
import { startBrowser } from './lib/browser.mjs';
import { shoot } from './lib/screens.mjs';
import { waitFor } from './lib/vorsel.mjs';

function addDays(date, n) {
  const [y, m, d] = date.split('-').map(Number);
  return new Date(Date.UTC(y, m - 1, d + n)).toISOString().slice(0, 10);
}

const call = (page, cmd, args = {}) => page.evaluate(({ cmd, args }) => window.vorselBridge.call(cmd, args), { cmd, args });
const query = (page, name, params = {}) => call(page, 'query.run', { query: name, params });

async function go(page, path) {
  await page.evaluate((p) => {
    history.pushState(null, '', p);
    dispatchEvent(new PopStateEvent('popstate'));
  }, path);
  await page.locator('main.vo-list-page:not([aria-busy])').first().waitFor();
}

async function createTask(page, parsed, context = {}) {
  const made = await call(page, 'tasks.createFromParsed', { parsed, context });
  assert.ok(made?.id, `created ${parsed.title}`);
  return made.id;
}

const row = (page, title) => page.locator('main li.vo-task-row:not(.vo-task-row--nested)', { has: page.locator(`.vo-task-row__title:text-is("${title}")`) });
const panel = (page) => page.locator('[data-testid="task-panel"]');
// Whether the focused element sits inside `selector` (and is not the page itself).
const focusIn = (page, selector) => page.evaluate((s) => !!document.activeElement && document.activeElement !== document.body && !!document.activeElement.closest(s), selector);
// Waits a moment for the focus to arrive inside `selector`; fails with what has it instead.
async function expectFocusIn(page, selector) {
  await waitFor(`the focus inside ${selector}`, () => focusIn(page, selector), { timeoutMs: 3000 }).catch(async () =>
    assert.fail(`the focus is not inside ${selector} but on ${JSON.stringify(await focused(page))}`),
  );
}
const focused = (page) => page.evaluate(() => ({ tag: document.activeElement?.tagName ?? null, value: document.activeElement?.value ?? null }));

// Drags with the mouse from the middle of `from` to a point given relative to the box of `to`.
async function drag(page, from, to, { dy = 0.5, extra = 0 } = {}) {
  const a = await from.boundingBox();
  const b = await to.boundingBox();
  await page.mouse.move(a.x + 40, a.y + a.height / 2);
  await page.mouse.down();
  await page.mouse.move(a.x + 40, a.y + a.height / 2 + 12, { steps: 3 });
  await page.mouse.move(b.x + 40, b.y + b.height * dy + extra, { steps: 10 });
  await page.mouse.up();
}

describe('task pages as a new user finds them', () => {
  let box, server, device, browser, page, today;

  before(async () => {
    box = scratch('new-user-e2e');
    server = await startServer(box.dir);
    device = await startDevice('new-user', server.origin);
    browser = await startBrowser();
    page = await openDevice(browser.context, device);
    await page.setViewportSize({ width: 1280, height: 820 });
    await signIn(page, { email: 'newcomer@example.com', signUp: true });
    today = (await call(page, 'clock.today')).today;
  });

  after(async () => {
    await browser?.close();
    await device?.stop();
    await server?.stop();
    box?.remove();
  });

  it('gives the keyboard to every field that opens, so typing there runs no list shortcut', async () => {
    const titles = ['Купить молоко', 'Оплатить связь', 'Позвонить врачу', 'Полить цветы'];
    for (const title of titles) await createTask(page, { title, dueDate: today });
    const other = await createTask(page, { title: 'Разобрать почту', dueDate: today, tags: [{ name: 'работа' }] });
    assert.ok(other);
    await go(page, '/today');
    await row(page, 'Оплатить связь').click();
    const p = panel(page);
    await p.waitFor();
    const id = await p.getAttribute('data-task-panel');

    // The repeat typed in words, with its spaces and digits, reaches the field and nothing else.
    await p.locator('[data-testid="repeat-row"] .vo-prop__button').click();
    await expectFocusIn(page, '[data-testid="repeat-row"]');
    await page.keyboard.type('каждые 2 недели по вт', { delay: 10 });
    await page.keyboard.press('Enter');
    await waitFor('the weekly rule', async () => (await query(page, 'tasks.panel', { id })).repeat?.rule?.startsWith('FREQ=WEEKLY;INTERVAL=2')).catch(async () =>
      assert.fail(JSON.stringify((await query(page, 'tasks.panel', { id })).repeat)),
    );
    const today_ = await query(page, 'tasks.today');
    const listed = [...today_.overdue.rows, ...today_.today.rows];
    assert.equal(listed.filter((r) => r.closed).length, 0);
    assert.deepEqual(listed.map((r) => r.priority), listed.map(() => 0));

    // Opened again, the field holds the rule as it reads, ready to be edited.
    await p.locator('[data-testid="repeat-row"] .vo-prop__button').click();
    const editText = (await query(page, 'tasks.panel', { id })).repeat.editText;
    assert.ok(editText);
    assert.equal(await p.locator('[data-testid="repeat-row"] input').inputValue(), editText);
    await expectFocusIn(page, '[data-testid="repeat-row"]');
    await page.keyboard.press('Enter');
    await p.locator('[data-testid="repeat-row"] .vo-prop__button').waitFor();
    assert.match((await query(page, 'tasks.panel', { id })).repeat.rule, /^FREQ=WEEKLY;INTERVAL=2/);

    // A tag, picked while the subtask field had the focus: the tag field offers the account's tags
    // and takes what is typed; no subtask appears.
    await p.locator(`[data-quick-add="subtasks:${id}"] input`).click();
    await p.getByRole('button', { name: 'Добавить тег' }).click();
    await expectFocusIn(page, '[data-testid="tags-row"]');
    await p.locator('[data-tag-suggestion="работа"]').waitFor();
    await page.keyboard.type('дом', { delay: 10 });
    await page.keyboard.press('Enter');
    await p.locator('.vo-tag', { hasText: '#дом' }).waitFor();
    await p.getByRole('button', { name: 'Добавить тег' }).click();
    await page.keyboard.press('ArrowDown');
    await page.keyboard.press('Enter');
    await p.locator('.vo-tag', { hasText: '#работа' }).waitFor();
    assert.equal((await query(page, 'tasks.subtasks', { parentId: id })).rows.length, 0);

    // Date, time and duration open with their text field focused; the reminder editor takes the
    // focus too, and Esc gives it back.
    for (const name of ['date', 'time', 'duration']) {
      await p.locator(`[data-testid="${name}-row"] .vo-prop__button`).click();
      await expectFocusIn(page, `[data-testid="${name}-row"] .vo-popover`);
      assert.equal((await focused(page)).tag, 'INPUT', name);
      await page.keyboard.press('Escape');
      await p.locator(`[data-testid="${name}-row"] .vo-popover`).waitFor({ state: 'detached' });
    }
    await p.locator('[data-testid="reminder-row"] .vo-prop__button').click();
    await expectFocusIn(page, '.vo-reminders__editor');
    await page.keyboard.press('Escape');
    await p.locator('.vo-reminders__editor').waitFor({ state: 'detached' });
    await expectFocusIn(page, '[data-testid="reminder-row"]');
    await page.keyboard.press('Escape');
    await p.waitFor({ state: 'detached' });

    // The bulk bar's date menu.
    await row(page, 'Купить молоко').click({ modifiers: ['Control'] });
    await row(page, 'Позвонить врачу').click({ modifiers: ['Control'] });
    await page.locator('[data-bulk-action="move"]').click();
    await expectFocusIn(page, '[role="menu"]');
    await page.keyboard.press('Escape');
    // List keys wait while a menu is on screen, so the second Escape goes once it has closed.
    await page.locator('[role="menu"]').waitFor({ state: 'detached' });
    await page.keyboard.press('Escape');
    await page.locator('[data-bulk]').waitFor({ state: 'detached' });
  });

  it('adds a section once and drops rows where the line shows, within a section and into another', async () => {
    const project = (await call(page, 'projects.create', { name: 'Квартира' })).id;
    await go(page, `/projects/${project}`);
    await page.locator('[data-action="add-section"]').click();
    await expectFocusIn(page, '.vo-add-section');
    await page.keyboard.type('Кухня');
    await page.keyboard.press('Enter');
    await page.locator('section.vo-project-section[data-section-title="Кухня"]').waitFor();
    await page.waitForTimeout(300);
    const groups = (await query(page, 'tasks.project', { projectId: project, route: `/projects/${project}` })).groups;
    assert.deepEqual(groups.map((g) => g.title).filter((t) => t === 'Кухня'), ['Кухня']);
    const kitchen = groups.find((g) => g.title === 'Кухня').sectionId;
    const hall = (await call(page, 'sections.create', { projectId: project, name: 'Прихожая' })).id;
    for (const title of ['плита', 'мойка', 'шкаф']) await createTask(page, { title }, { projectId: project, sectionId: kitchen });
    for (const title of ['вешалка', 'зеркало']) await createTask(page, { title }, { projectId: project, sectionId: hall });

    const titles = async (section) =>
      (await query(page, 'tasks.project', { projectId: project, route: `/projects/${project}` })).groups.find((g) => g.sectionId === section).rows.map((r) => r.title);
    const list = (section) => page.locator(`ul[data-list="group:${section}"]`);
    await list(kitchen).locator('li.vo-task-row').nth(2).waitFor();
    await list(hall).locator('li.vo-task-row').nth(1).waitFor();

    // To the top of its own section.
    await drag(page, row(page, 'шкаф'), row(page, 'плита'), { dy: 0.15 });
    await waitFor('шкаф on top', async () => (await titles(kitchen)).join() === 'шкаф,плита,мойка').catch(async () => assert.deepEqual(await titles(kitchen), ['шкаф', 'плита', 'мойка']));
    // Into another section, between two of its rows.
    await drag(page, row(page, 'зеркало'), row(page, 'плита'), { dy: 0.85 });
    await waitFor('зеркало in the kitchen', async () => (await titles(kitchen)).join() === 'шкаф,плита,зеркало,мойка').catch(async () =>
      assert.deepEqual(await titles(kitchen), ['шкаф', 'плита', 'зеркало', 'мойка']),
    );
    assert.deepEqual(await titles(hall), ['вешалка']);
    // To the top of another section.
    await drag(page, row(page, 'мойка'), row(page, 'вешалка'), { dy: 0.1 });
    await waitFor('мойка in the hall', async () => (await titles(hall)).join() === 'мойка,вешалка').catch(async () => assert.deepEqual(await titles(hall), ['мойка', 'вешалка']));
    assert.equal(await page.evaluate(() => getSelection()?.toString() ?? ''), '');
    await shoot(page, 'project-sections-ru');
  });

  it('shows the time alone on the calendar chips of later days', async () => {
    const soon = addDays(today, 9);
    const later = addDays(today, 20);
    await createTask(page, { title: 'сдать отчёт', dueDate: soon, dueTime: '14:30' });
    await createTask(page, { title: 'продлить полис', dueDate: later });
    await go(page, '/calendar');
    await page.getByRole('button', { name: 'Месяц' }).click();
    await page.locator(`[data-cal-day="${today.slice(0, 8)}01"]`).waitFor();
    const chip = (title) => page.locator('.vo-cal-chip', { has: page.locator(`.vo-cal-chip__title:text-is("${title}")`) });
    // The month of `date`: this one, or the next.
    const find = async (title, date) => {
      if (!(await page.locator(`[data-cal-day="${date}"]`).count())) {
        await page.getByRole('button', { name: 'Вперёд' }).click();
        await page.locator(`[data-cal-day="${date.slice(0, 8)}01"]`).waitFor();
      }
      await chip(title).first().waitFor();
    };
    await find('сдать отчёт', soon);
    assert.equal(await chip('сдать отчёт').first().locator('.vo-cal-chip__time').textContent(), '14:30');
    await shoot(page, 'calendar-month-ru');
    await find('продлить полис', later);
    assert.equal(await chip('продлить полис').first().locator('.vo-cal-chip__time').count(), 0);
  });

  it('keeps an archived project in an archived group of the overview, from where it comes back', async () => {
    const project = (await call(page, 'projects.create', { name: 'Дача' })).id;
    await createTask(page, { title: 'посадить клубнику' }, { projectId: project });
    await go(page, `/projects/${project}`);
    await page.locator('[data-project-menu]').click();
    await page.getByRole('menuitem', { name: 'Архивировать' }).click();
    await page.locator('main[data-page="projects"]').waitFor();
    assert.equal(await page.locator(`[data-project-card="${project}"]`).count(), 0);
    await page.locator('[data-archived-projects] .vo-archived__toggle').click();
    const entry = page.locator(`[data-archived-project="${project}"]`);
    await entry.waitFor();
    assert.match(await entry.textContent(), /Дача/);
    await shoot(page, 'projects-archived-ru');
    await entry.getByRole('button', { name: 'Вернуть из архива' }).click();
    await page.locator(`[data-project-card="${project}"]`).waitFor();
    await page.locator('[data-archived-projects]').waitFor({ state: 'detached' });
  });

  it('says where a task typed for another page went, and opens it from the toast', async () => {
    await go(page, '/today');
    const field = page.locator('[data-quick-add="today"] input');
    await field.fill('позвонить в банк послезавтра');
    await field.press('Enter');
    const toast = page.locator('.vo-toast', { hasText: 'Задача добавлена:' });
    await toast.waitFor();
    await toast.getByRole('button', { name: 'Открыть' }).click();
    await page.locator('main[data-page="upcoming"]').waitFor();
    await waitFor('the panel of the new task', async () => (await panel(page).locator('.vo-taskpanel__title').inputValue().catch(() => '')) === 'позвонить в банк');
    await page.keyboard.press('Escape');

    // Typed on Today for today: it shows there, and no toast says otherwise.
    await go(page, '/today');
    await field.fill('купить хлеб');
    await field.press('Enter');
    await row(page, 'купить хлеб').waitFor();
    assert.equal(await page.locator('.vo-toast', { hasText: 'купить хлеб' }).count(), 0);

    // In a project's field, "@" naming another project.
    const home = (await call(page, 'projects.create', { name: 'Дом' })).id;
    const garage = (await call(page, 'projects.create', { name: 'Гараж' })).id;
    await go(page, `/projects/${home}`);
    const inProject = page.locator(`[data-quick-add="project:${home}"] input`);
    await inProject.fill('сменить резину @Гараж ');
    await inProject.press('Enter');
    await page.locator('.vo-toast', { hasText: 'Задача добавлена в «Гараж»' }).getByRole('button', { name: 'Открыть' }).click();
    await page.locator(`main[data-page="project"][data-project="${garage}"]`).waitFor();
    await waitFor('the panel of the new task', async () => (await panel(page).locator('.vo-taskpanel__title').inputValue().catch(() => '')) === 'сменить резину');
    await page.keyboard.press('Escape');
  });

  it('fits the panel and its editors, the calendar and the board in both languages and a narrow window', async () => {
    const home = (await query(page, 'tasks.projects')).projects.find((p) => p.name === 'Квартира').id;
    const noSpill = async (what) => {
      const spill = await page.evaluate(() => {
        const p = document.querySelector('[data-testid="task-panel"]');
        return p ? p.scrollWidth - p.clientWidth : 0;
      });
      assert.ok(spill <= 0, `${what}: the panel scrolls sideways by ${spill}px`);
    };
    for (const locale of ['ru', 'en']) {
      await call(page, 'locale.set', { locale });
      await page.reload();
      await page.locator('main.vo-list-page:not([aria-busy])').first().waitFor();
      await page.setViewportSize({ width: 1280, height: 820 });
      await go(page, '/today');
      await page.locator('main li.vo-task-row').first().click();
      const p = panel(page);
      await p.waitFor();
      // The status control keeps each choice on one line.
      for (const item of await p.locator('.vo-seg[role="radiogroup"]').first().locator('.vo-seg__item').all()) {
        assert.ok((await item.boundingBox()).height <= 34, await item.textContent());
      }
      // Beside the panel the list keeps a readable width, with no gap left between them.
      const list = await page.locator('main .vo-list').first().boundingBox();
      const side = await p.boundingBox();
      assert.ok(list.width >= 420, `list ${list.width}px`);
      assert.ok(side.x - (list.x + list.width) <= 72, `gap ${side.x - (list.x + list.width)}px`);
      await shoot(page, `task-panel-layout-${locale}`);
      await p.locator('[data-testid="reminder-row"] .vo-prop__button').click();
      await p.locator('.vo-reminders__editor').waitFor();
      await noSpill('reminders');
      const add = await p.locator('.vo-reminders__days .vo-button').boundingBox();
      assert.ok(add.x + add.width <= side.x + side.width, 'the add button is inside the panel');
      await shoot(page, `task-panel-reminders-${locale}`);
      await page.keyboard.press('Escape');
      await p.locator('[data-testid="date-row"] .vo-prop__button').click();
      await p.locator('.vo-popover .vo-pick__item', { hasText: locale === 'ru' ? 'Выбрать дату' : 'Pick a date' }).click();
      await p.locator('.vo-month__day').first().waitFor();
      const grid = await p.locator('.vo-popover').boundingBox();
      assert.ok(grid.y + grid.height <= 820, `the date popover ends at ${grid.y + grid.height}`);
      await shoot(page, `date-popover-${locale}`);
      await page.keyboard.press('Escape');

      await go(page, `/projects/${home}`);
      await page.getByRole('button', { name: locale === 'ru' ? 'Доска' : 'Board' }).click();
      await page.locator('.vo-board .vo-column').first().waitFor();
      await page.locator('.vo-board li.vo-task-row').first().click();
      await panel(page).waitFor();
      const main = await page.locator('.vo-shell__main').boundingBox();
      const column = await page.locator('.vo-board .vo-column').first().boundingBox();
      assert.ok(column.x >= main.x, `the first column starts at ${column.x}, the main column at ${main.x}`);
      await shoot(page, `board-with-panel-${locale}`);
      await page.keyboard.press('Escape');
      await page.getByRole('button', { name: locale === 'ru' ? 'Список' : 'List' }).click();

      await go(page, '/calendar');
      await shoot(page, `calendar-week-${locale}`);

      // The main window's smallest width and a small laptop's.
      for (const [width, height] of [
        [700, 600],
        [1024, 640],
      ]) {
        await page.setViewportSize({ width, height });
        await go(page, '/today');
        await page.locator('main li.vo-task-row').first().click();
        await panel(page).waitFor();
        const title = await page.locator('main li.vo-task-row .vo-task-row__title').first().boundingBox();
        assert.ok(title.width >= 200, `${width}px: titles are ${title.width}px wide`);
        await noSpill(`${width}px`);
        await shoot(page, `today-panel-${width}-${locale}`);
        await page.keyboard.press('Escape');
      }
      // Folding the sidebar is kept.
      await page.setViewportSize({ width: 1280, height: 820 });
      const sidebar = page.locator('aside.vo-sidebar');
      const wide = (await sidebar.boundingBox()).width;
      await page.locator('[data-sidebar-toggle]').click();
      await waitFor('the sidebar to fold', async () => (await sidebar.boundingBox()).width <= 64);
      assert.ok(wide > 200);
      assert.equal((await call(page, 'preferences.get')).sidebarCollapsed, true);
      await shoot(page, `sidebar-folded-${locale}`);
      await page.locator('[data-sidebar-toggle]').click();
      await waitFor('the sidebar to open', async () => (await sidebar.boundingBox()).width > 200);

      // The new-project dialog keeps its twelve colours on one line.
      await page.locator('[data-action="new-project"]').click();
      const tops = await page.locator('.vo-swatch').evaluateAll((els) => els.map((e) => Math.round(e.getBoundingClientRect().top)));
      assert.equal(tops.length, 12);
      assert.equal(new Set(tops).size, 1);
      await shoot(page, `new-project-${locale}`);
      await page.keyboard.press('Escape');
    }
    await call(page, 'locale.set', { locale: 'ru' });
  });
});

describe('account flows with the service inside the program', () => {
  let box, app, browser, page, address;

  before(async () => {
    box = scratch('local-service-e2e');
    const { launch } = await import('./lib/vorsel.mjs');
    app = launch(['--serve'], { env: box.env, cwd: box.dir });
    address = await waitFor('the printed address', () => app.out.stdout.match(/http:\/\/127\.0\.0\.1:\d+\/\?token=[0-9a-f]+/)?.[0], { timeoutMs: 30000 });
    browser = await startBrowser();
    page = await openDevice(browser.context, { address });
    await page.setViewportSize({ width: 1280, height: 820 });
  });

  after(async () => {
    await browser?.close();
    await app?.stop();
    box?.remove();
  });

  const dialog = (name) => page.getByRole('dialog', { name });
  const settings = async () => {
    await page.getByRole('link', { name: 'Настройки' }).first().click();
    await page.getByRole('heading', { name: 'Настройки' }).waitFor();
  };

  it('changes the password and the e-mail, resets a forgotten password and deletes the account without codes', async () => {
    await call(page, 'locale.set', { locale: 'ru' });
    await page.goto(new URL('/signup', address).href);
    await page.getByLabel('Ник', { exact: true }).fill('Лена');
    await page.getByLabel('Имя пользователя', { exact: true }).fill('lena');
    await page.getByLabel('Email', { exact: true }).fill('lena@example.com');
    await page.getByLabel('Пароль', { exact: true }).fill('correct horse battery');
    await page.getByRole('checkbox').check();
    // No code will come: the button says what it does.
    await page.getByRole('button', { name: 'Создать аккаунт' }).click();
    await page.locator('main[data-page="today"]').waitFor({ timeout: 20000 });

    await settings();
    await page.getByRole('button', { name: 'Сменить пароль' }).first().click();
    const password = dialog('Сменить пароль');
    await password.getByLabel('Новый пароль', { exact: true }).waitFor();
    assert.equal(await password.getByLabel('Код', { exact: true }).count(), 0);
    await expectFocusIn(page, '[role="dialog"]');
    await shoot(page, 'local-password-ru');
    await password.getByLabel('Новый пароль', { exact: true }).fill('staple battery horse');
    await password.getByLabel('Повторите пароль', { exact: true }).fill('staple battery horse');
    await password.getByRole('button', { name: 'Сохранить пароль' }).click();
    await page.locator('.vo-toast', { hasText: 'Пароль изменён' }).waitFor();

    await page.getByRole('button', { name: 'Сменить почту' }).first().click();
    const email = dialog('Сменить почту');
    await email.getByLabel('Новая почта', { exact: true }).fill('lena.new@example.com');
    // The whole window reads the address again: it reloads.
    const reloaded = page.waitForEvent('load', { timeout: 20000 });
    await email.getByRole('button', { name: 'Сменить почту' }).click();
    await page.locator('.vo-toast', { hasText: 'Почта изменена на lena.new@example.com' }).waitFor();
    await reloaded;
    await page.locator('.vo-shell').waitFor({ timeout: 20000 });

    // Signed out, the new password is forgotten and set again on this device.
    await settings();
    await page.locator('[data-sign-out]').click();
    await page.getByRole('heading', { name: 'Вход в Vorsel' }).waitFor();
    assert.equal(await page.getByRole('button', { name: 'Получить код' }).count(), 0);
    await page.getByRole('link', { name: 'Забыли пароль?' }).click();
    await page.getByLabel('Email', { exact: true }).fill('lena.new@example.com');
    await page.getByRole('button', { name: 'Задать новый пароль' }).click();
    await page.waitForURL(/\/reset-password\?token=/);
    await page.getByLabel('Новый пароль', { exact: true }).fill('battery staple again');
    await page.getByLabel('Повторите пароль', { exact: true }).fill('battery staple again');
    await page.getByRole('button', { name: 'Сохранить пароль' }).click();
    await page.getByRole('button', { name: 'Войти' }).click();
    await page.getByLabel('Email', { exact: true }).fill('lena.new@example.com');
    await page.getByLabel('Пароль', { exact: true }).fill('battery staple again');
    await page.getByRole('button', { name: 'Войти' }).click();
    await page.locator('main[data-page="today"]').waitFor({ timeout: 20000 });

    // Esc closes a dialog whatever had the focus.
    await settings();
    await page.getByRole('button', { name: 'Удалить аккаунт' }).first().click();
    const remove = dialog('Удалить аккаунт');
    await remove.waitFor();
    await page.evaluate(() => document.activeElement?.blur());
    await page.keyboard.press('Escape');
    await remove.waitFor({ state: 'detached' });
    await page.getByRole('button', { name: 'Удалить аккаунт' }).first().click();
    await shoot(page, 'local-delete-ru');
    await remove.getByRole('button', { name: 'Удалить навсегда' }).click();
    await page.getByRole('heading', { name: 'Вход в Vorsel' }).waitFor({ timeout: 20000 });
    await assert.rejects(call(page, 'auth.signInStart', { email: 'lena.new@example.com', password: 'battery staple again' }), /Неверный email или пароль/);
  });
});

// The task editors in a real browser against browser mode and a real vorsel-server: typing a line
// with live highlighting and finding the task on Upcoming, Backspace keeping a highlighted part as
// text, "@project/section" completion, drafts per place, editing every field in the task panel and
// seeing it on a second device, and the repeat and end editors. Screenshots of the field, the
// panel, the date picker and the repeat editor in Russian and English.
import { after, before, describe, it } from 'node:test';
import assert from 'node:assert/strict';
import { mkdirSync } from 'node:fs';
import { join } from 'node:path';

import { openDevice, scratch, signIn, startDevice, startServer } from './lib/accounts.mjs';
import { startBrowser } from './lib/browser.mjs';
import { build, waitFor } from './lib/vorsel.mjs';

const shots = process.env.VORSEL_SCREENSHOTS ?? join(build, 'e2e-screenshots');

async function shoot(page, name) {
  mkdirSync(shots, { recursive: true });
  await page.waitForTimeout(250);
  await page.screenshot({ path: join(shots, `${name}.png`) });
}

function addDays(date, n) {
  const [y, m, d] = date.split('-').map(Number);
  return new Date(Date.UTC(y, m - 1, d + n)).toISOString().slice(0, 10);
}

const call = (page, cmd, args = {}) => page.evaluate(({ cmd, args }) => window.vorselBridge.call(cmd, args), { cmd, args });

async function go(page, path) {
  await page.evaluate((p) => {
    history.pushState(null, '', p);
    dispatchEvent(new PopStateEvent('popstate'));
  }, path);
  await page.locator('main.vo-list-page:not([aria-busy])').first().waitFor();
}

const field = (page, place = 'today') => page.locator(`[data-quick-add="${place}"] input.vo-quickadd__input`);
const mark = (page, kind, place = 'today') => page.locator(`[data-quick-add="${place}"] mark[data-kind="${kind}"]`);
const row = (page, title) => page.locator('main li.vo-task-row:not(.vo-task-row--nested)', { has: page.locator(`.vo-task-row__title:text-is("${title}")`) });
const panel = (page) => page.locator('[data-testid="task-panel"]');

// The panel query of a task on a device, as the engine computes it there.
const panelOf = (page, id) => call(page, 'query.run', { query: 'tasks.panel', params: { id } });

describe('task editors', () => {
  let box, server, deviceA, deviceB, browser, page, other, today;

  before(async () => {
    box = scratch('editors-e2e');
    server = await startServer(box.dir);
    deviceA = await startDevice('editors-a', server.origin);
    browser = await startBrowser();
    page = await openDevice(browser.context, deviceA);
    await page.setViewportSize({ width: 1280, height: 860 });
    await signIn(page, { email: 'editor@example.com', signUp: true });
    today = (await call(page, 'clock.today')).today;
  });

  after(async () => {
    await browser?.close();
    await deviceB?.stop();
    await deviceA?.stop();
    await server?.stop();
    box?.remove();
  });

  it('highlights a typed line as it is typed and files the task under tomorrow on Upcoming', async () => {
    await go(page, '/today');
    await field(page).click();
    await page.keyboard.type('завтра в 18:00 позвонить Ивану', { delay: 15 });
    await mark(page, 'date').filter({ hasText: 'завтра' }).waitFor();
    await mark(page, 'time').filter({ hasText: 'в 18:00' }).waitFor();
    const chips = await page.locator('[data-quick-add="today"] .vo-qa-chip > span').allTextContents();
    assert.deepEqual(chips, ['Завтра', '18:00']);
    await page.keyboard.press('Enter');
    await waitFor('the field to empty', async () => (await field(page).inputValue()) === '');

    await go(page, '/upcoming');
    const tomorrow = page.locator(`section[data-day="${addDays(today, 1)}"]`);
    const created = tomorrow.locator('li.vo-task-row', { hasText: 'позвонить Ивану' });
    await created.waitFor();
    assert.equal(await created.locator('[data-meta="due"]').textContent(), 'Завтра 18:00');
  });

  it('keeps a highlighted part as text with Backspace at its end, or with its chip', async () => {
    await go(page, '/today');
    const input = field(page);
    await input.click();
    await page.keyboard.type('завтра купить хлеб', { delay: 10 });
    await mark(page, 'date').waitFor();
    await page.keyboard.press('Home');
    for (let i = 0; i < 6; i++) await page.keyboard.press('ArrowRight');
    await page.keyboard.press('Backspace');
    await mark(page, 'date').waitFor({ state: 'detached' });
    assert.equal(await input.inputValue(), 'завтра купить хлеб');
    // Typing on keeps the word plain.
    await page.keyboard.press('End');
    await page.keyboard.type(' !1');
    await mark(page, 'priority').waitFor();
    assert.equal(await mark(page, 'date').count(), 0);
    await page.locator('[data-quick-add="today"] .vo-qa-chip', { hasText: 'P1' }).locator('button').click();
    await mark(page, 'priority').waitFor({ state: 'detached' });
    await input.press('Enter');
    // No date of its own: on Today it is due today, with the words as they were typed.
    await row(page, 'завтра купить хлеб !1').waitFor();
  });

  it('completes "@" projects and their sections and files the task there', async () => {
    const home = (await call(page, 'projects.create', { name: 'Домашние дела' })).id;
    const kitchen = (await call(page, 'sections.create', { projectId: home, name: 'Кухня' })).id;
    await go(page, '/today');
    const input = field(page);
    await input.click();
    await page.keyboard.type('помыть посуду @дом', { delay: 15 });
    const suggestions = page.locator('[data-quick-add="today"] .vo-quickadd__suggestion');
    await suggestions.filter({ hasText: 'Домашние дела' }).waitFor();
    await page.keyboard.press('Enter');
    assert.equal(await input.inputValue(), 'помыть посуду @Домашние дела ');
    await page.keyboard.press('Backspace');
    await page.keyboard.type('/кух', { delay: 15 });
    await suggestions.filter({ hasText: 'Кухня' }).waitFor();
    await page.keyboard.press('Tab');
    assert.equal(await input.inputValue(), 'помыть посуду @Домашние дела/Кухня ');
    await mark(page, 'project').filter({ hasText: '@Домашние дела/Кухня' }).waitFor();
    await page.locator('[data-quick-add="today"] .vo-qa-chip', { hasText: 'Домашние дела / Кухня' }).waitFor();
    await page.keyboard.press('Enter');
    await row(page, 'помыть посуду').click();
    const id = await panel(page).getAttribute('data-task-panel');
    const shown = await panelOf(page, id);
    assert.equal(shown.project.id, home);
    assert.equal(shown.section.id, kitchen);
    await page.keyboard.press('Escape');
  });

  it('keeps an unsent line per place across a reload', async () => {
    const project = (await call(page, 'projects.create', { name: 'Ремонт' })).id;
    const section = (await call(page, 'sections.create', { projectId: project, name: 'Покупки' })).id;
    await go(page, `/projects/${project}`);
    const inSection = field(page, `section:${section}`);
    await inSection.click();
    await page.keyboard.type('купить краску', { delay: 10 });
    await page.waitForTimeout(400);
    await page.reload();
    await page.locator('main.vo-list-page:not([aria-busy])').first().waitFor();
    await waitFor('the draft back in its field', async () => (await field(page, `section:${section}`).inputValue()) === 'купить краску');
    assert.equal(await field(page, `project:${project}`).inputValue(), '');
    await field(page, `section:${section}`).press('Escape');
    await page.waitForTimeout(400);
  });

  it('edits every field in the panel, and the second device sees each change', async () => {
    await call(page, 'projects.create', { name: 'Дом' });
    await go(page, '/today');
    await field(page).fill('отчёт');
    await field(page).press('Enter');
    await row(page, 'Отчёт').or(row(page, 'отчёт')).first().click();
    const p = panel(page);
    await p.waitFor();
    const id = await p.getAttribute('data-task-panel');

    const title = p.locator('.vo-taskpanel__title');
    await title.click();
    await title.fill('Квартальный отчёт');
    await title.press('Enter');
    await p.getByRole('radio', { name: 'В работе' }).click();
    await p.getByRole('radio', { name: 'P2' }).click();

    await p.locator('[data-testid="date-row"] .vo-prop__button').click();
    await shoot(page, 'date-picker-ru');
    await p.locator('[data-choice="tomorrow"]').click();
    await p.locator('[data-testid="time-row"] .vo-prop__button').click();
    await p.locator('[data-time="09:30"]').click();
    await p.locator('[data-testid="duration-row"] .vo-prop__button').click();
    await p.locator('.vo-durationinput__presets button', { hasText: '15 мин' }).click();

    await p.getByRole('button', { name: 'Добавить тег' }).click();
    await p.locator('.vo-tags__input').fill('работа');
    await p.locator('.vo-tags__input').press('Enter');
    await p.locator('.vo-tag', { hasText: '#работа' }).waitFor();
    await p.locator('[data-testid="project-row"] select').selectOption({ label: 'Дом' });

    await p.locator('[data-testid="reminder-row"] .vo-prop__button').click();
    await p.locator('.vo-reminders__editor .vo-chipbutton', { hasText: 'За 1 ч' }).click();
    await p.locator('.vo-reminders__entry', { hasText: 'За 1 ч' }).waitFor();

    const description = p.locator('.vo-taskpanel__description textarea');
    await description.fill('цифры за июль');
    await description.press('Tab');

    await p.locator('[data-testid="repeat-row"] .vo-prop__button').click();
    await p.locator('[data-testid="repeat-row"] input').fill('когда-нибудь');
    await p.locator('[data-testid="repeat-row"] input').press('Enter');
    await p.getByRole('alert').filter({ hasText: 'Не получилось распознать повтор' }).waitFor();
    await p.locator('[data-testid="repeat-row"] input').fill('каждый пн');
    await p.locator('[data-testid="repeat-row"] input').press('Enter');
    await p.locator('[data-testid="repeat-row"] .vo-prop__button', { hasText: 'по пн' }).waitFor();
    await p.locator('[data-testid="end-row"]').getByRole('radio', { name: 'Количество раз' }).click();
    const count = p.locator('[data-testid="end-row"] .vo-end__count input');
    await waitFor('ten more times', async () => (await count.inputValue()) === '10');
    await count.fill('5');
    await count.press('Enter');
    await p.locator('[data-testid="repeat-row"] .vo-prop__button', { hasText: 'по пн · ещё 5 раз' }).waitFor();
    await shoot(page, 'task-panel-ru');
    await p.locator('[data-testid="repeat-row"] .vo-prop__button').click();
    await p.locator('[data-testid="repeat-row"] input').fill('каждые 2 недели');
    await shoot(page, 'repeat-editor-ru');
    await p.locator('[data-testid="repeat-row"] input').press('Enter');
    await p.locator('[data-testid="repeat-row"] .vo-prop__button', { hasText: 'каждые 2 недели · ещё 5 раз' }).waitFor();

    const expected = (s) =>
      s.title === 'Квартальный отчёт' &&
      s.status === 'in_progress' &&
      s.priority === 2 &&
      s.due?.date === addDays(today, 1) &&
      s.time?.value === '09:30' &&
      s.duration?.minutes === 15 &&
      s.tags.map((t) => t.name).join() === 'работа' &&
      s.project?.name === 'Дом' &&
      s.reminders.entries.map((e) => e.text).join('|') === 'За 1 ч|В момент срока' &&
      s.description === 'цифры за июль' &&
      s.repeat?.rule === 'FREQ=WEEKLY;INTERVAL=2;COUNT=5';
    await waitFor('every change on this device', async () => expected(await panelOf(page, id)), { timeoutMs: 10000 }).catch(async () =>
      assert.fail(JSON.stringify(await panelOf(page, id))),
    );

    deviceB = await startDevice('editors-b', server.origin);
    other = await openDevice(browser.context, deviceB);
    await signIn(other, { email: 'editor@example.com' });
    await waitFor('every change on the second device', async () => {
      const shown = await panelOf(other, id).catch(() => null);
      return shown?.found && expected(shown);
    }, { timeoutMs: 30000 }).catch(async () => assert.fail(JSON.stringify(await panelOf(other, id))));

    // A change made now travels too.
    await p.locator('[data-testid="end-row"]').getByRole('radio', { name: 'Бесконечно' }).click();
    await waitFor('the end on the second device', async () => (await panelOf(other, id)).repeat?.rule === 'FREQ=WEEKLY;INTERVAL=2', {
      timeoutMs: 30000,
    });
  });

  it('shows the field, the panel, the date picker and the repeat editor in English', async () => {
    // The second device's page opened last; a page behind it gets no frames.
    await page.bringToFront();
    await call(page, 'locale.set', { locale: 'en' });
    await page.reload();
    await page.locator('main.vo-list-page:not([aria-busy])').first().waitFor();
    await go(page, '/today');
    await field(page).click();
    await page.keyboard.type('call John tomorrow at 6pm #calls !2 ~30m', { delay: 10 });
    await mark(page, 'tag').waitFor();
    await mark(page, 'duration').waitFor();
    await shoot(page, 'quick-add-en');
    await field(page).press('Escape');

    await go(page, '/upcoming');
    await page.locator('li.vo-task-row', { hasText: 'Квартальный отчёт' }).first().click();
    const p = panel(page);
    await p.getByRole('radio', { name: 'In progress' }).waitFor();
    await shoot(page, 'task-panel-en');
    await p.locator('[data-testid="date-row"] .vo-prop__button').click();
    await p.getByRole('button', { name: 'Pick a date…' }).click();
    await p.locator('.vo-month__day').first().waitFor();
    await shoot(page, 'date-picker-en');
    await page.keyboard.press('Escape');
    await p.locator('[data-testid="repeat-row"] .vo-prop__button').click();
    await p.locator('[data-testid="repeat-row"] input').fill('every weekday');
    await shoot(page, 'repeat-editor-en');
    await p.locator('[data-testid="repeat-row"] input').press('Enter');
    await p.locator('[data-testid="repeat-row"] .vo-prop__button', { hasText: 'every weekday' }).waitFor();

    await call(page, 'locale.set', { locale: 'ru' });
    await page.reload();
    await page.locator('main.vo-list-page:not([aria-busy])').first().waitFor();
    await go(page, '/today');
    await field(page).click();
    await page.keyboard.type('отчёт по проекту в пятницу в 9 #работа !1 ~2ч', { delay: 10 });
    await mark(page, 'duration').waitFor();
    await page.locator('[data-quick-add="today"] .vo-quickadd__hint').waitFor();
    await shoot(page, 'quick-add-ru');
    await field(page).press('Escape');
  });
});

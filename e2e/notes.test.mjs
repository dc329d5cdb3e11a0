// Notes in a real browser against browser mode and a real vorsel-server: writing a note that is
// still there after a reload, blocks, project notes and "make a note" from a task, the search
// palette with Russian case and ё folding, the vault (its gate, the idle lock, the service's pause
// that outlives a reload, never in search), a note handed over by another window, and a second
// device that sees every edit. Screenshots of each screen in Russian and English.
import { after, before, describe, it } from 'node:test';
import assert from 'node:assert/strict';

import { openDevice, scratch, signIn, startDevice, startServer } from './lib/accounts.mjs';
import { startBrowser } from './lib/browser.mjs';
import { shoot } from './lib/screens.mjs';
import { waitFor } from './lib/vorsel.mjs';

// The vault locks after this long without a press (five minutes outside tests).
const idleMs = 5000;
process.env.VORSEL_VAULT_IDLE_MS = String(idleMs);

async function go(page, path) {
  await page.evaluate((p) => {
    history.pushState(null, '', p);
    dispatchEvent(new PopStateEvent('popstate'));
  }, path);
  const name = path.startsWith('/projects/') ? 'project' : path.slice(1);
  await page.locator(`main[data-page="${name}"]:not([aria-busy])`).waitFor();
}

const rowTitles = (page) => page.locator('[data-note-list] [data-note-row-title]').allTextContents();
const editor = (page) => page.locator('[data-note-editor]:not([aria-busy])');

async function saved(page) {
  await page.locator('[data-note-editor][data-save-state="saved"]').waitFor();
}

// Makes a note with the page's button and waits for its editor, title focused.
async function newNote(page) {
  // Read without waiting: an empty space has no editor, and the vault locks if the test dawdles.
  const open = page.locator('[data-note-editor]');
  const before = (await open.count()) > 0 ? await open.first().getAttribute('data-note-editor') : null;
  await page.locator('[data-notes-new]').click();
  await waitFor('the new note open', () =>
    page.evaluate((old) => {
      const title = document.activeElement;
      const editor = title?.closest('[data-note-editor]');
      return !!editor && title.matches('[data-note-title]') && title.value === '' && editor.getAttribute('data-note-editor') !== old;
    }, before),
  );
}

async function openPalette(page) {
  await page.keyboard.press('Control+k');
  await page.locator('[data-search-palette] input').waitFor();
}

// Types into the palette and waits until the results for that text are on screen.
async function search(page, text) {
  const input = page.locator('[data-search-palette] input');
  await input.fill(text);
  await page.locator(`[data-search-palette] [data-query="${text}"]`).waitFor();
}

async function space(page, key) {
  await page.locator(`[data-space-choice="${key}"]`).click();
  await page.locator(`main[data-page="notes"][data-space="${key}"]`).waitFor();
}

describe('notes', () => {
  let box, server, deviceA, deviceB, browser, secondBrowser, page;

  before(async () => {
    box = scratch('notes-e2e');
    server = await startServer(box.dir);
    deviceA = await startDevice('notes-a', server.origin);
    browser = await startBrowser();
    page = await openDevice(browser.context, deviceA);
    await page.setViewportSize({ width: 1280, height: 820 });
    await signIn(page, { email: 'writer@example.com', signUp: true });
  });

  after(async () => {
    await browser?.close();
    await secondBrowser?.close();
    await deviceB?.stop();
    await deviceA?.stop();
    await server?.stop();
    box?.remove();
  });

  it('writes a note that is still there after a reload, and splits it into blocks', async () => {
    await go(page, '/notes');
    await page.locator('[data-empty]').waitFor();
    await shoot(page, 'notes-empty-ru');

    await newNote(page);
    await page.locator('[data-note-title]').pressSequentially('Список покупок');
    await page.locator('[data-note-body]').fill('молоко\nхлеб\nИгрушки на Ёлку');
    await saved(page);
    await page.reload();
    await page.locator('main[data-page="notes"]:not([aria-busy])').waitFor();
    await editor(page).waitFor();
    assert.deepEqual(await rowTitles(page), ['Список покупок']);
    assert.equal(await page.locator('[data-note-title]').inputValue(), 'Список покупок');
    assert.equal(await page.locator('[data-note-body]').inputValue(), 'молоко\nхлеб\nИгрушки на Ёлку');
    assert.equal(await page.locator('[data-note-row] .vo-note-row__line').first().textContent(), 'молоко');
    await shoot(page, 'notes-editor-ru');

    // Blocks: the plain body becomes one block; a second block is added, named and pinned.
    await page.locator('[data-note-menu]').click();
    await page.locator('.vo-menu__item[data-key="blocks"]').click();
    await page.locator('[data-block]').first().waitFor();
    await page.locator('[data-block-add]').click();
    await page.locator('[data-block="1"] [data-block-title]').fill('Срочно');
    await page.locator('[data-block="1"] [data-block-title]').press('Enter');
    await waitFor('the block text focused', () => page.locator('[data-block="1"] [data-block-body]').evaluate((el) => el === document.activeElement));
    await page.keyboard.type('батарейки');
    await page.locator('[data-block="1"] [data-block-pin]').click();
    await waitFor('the pinned block first', async () => (await page.locator('[data-block="0"] [data-block-title]').inputValue()) === 'Срочно');
    await saved(page);
    const body = await page.evaluate(async () => {
      const rows = (await window.vorselBridge.call('query.run', { query: 'notes.page', params: { space: 'list' } })).rows;
      return (await window.vorselBridge.call('query.run', { query: 'notes.note', params: { id: rows[0].id } })).body;
    });
    assert.equal(body, '## 📌 Срочно\nбатарейки\n\n## \nмолоко\nхлеб\nИгрушки на Ёлку');
    await shoot(page, 'notes-blocks-ru');

    // A body one character over the limit is refused with a word in the editor and stays on
    // screen; at the limit it saves.
    await newNote(page);
    await page.locator('[data-note-title]').fill('Длинная');
    const long = page.locator('[data-note-body]');
    await long.fill('я'.repeat(200001));
    await page.locator('[data-note-editor][data-save-state="failed"] [data-note-state]', { hasText: 'длиннее 200 000 знаков' }).waitFor();
    assert.equal((await long.inputValue()).length, 200001);
    await long.press('End');
    await long.press('Backspace');
    await saved(page);
    await page.locator('[data-note-menu]').click();
    await page.locator('.vo-menu__item[data-key="delete"]').click();
    await waitFor('the long note gone', async () => !(await rowTitles(page)).includes('Длинная'));
  });

  it('finds a task and a note by a Russian word in another case with ё typed as е, and opens them', async () => {
    await page.evaluate(() => window.vorselBridge.call('tasks.createFromParsed', { parsed: { title: 'Купить ёлку на рынке' } }));
    await go(page, '/today');
    await openPalette(page);
    await page.locator('[data-search-empty]').waitFor();
    await search(page, 'ЕЛКУ');
    assert.deepEqual(await page.locator('[data-search-palette] [data-group="tasks"] .vo-palette__title').allTextContents(), ['Купить ёлку на рынке']);
    assert.deepEqual(await page.locator('[data-search-palette] [data-group="notes"] .vo-palette__title').allTextContents(), ['Список покупок']);
    await shoot(page, 'search-palette-ru');

    // The arrows move the highlight (clamped at the ends); Enter opens the note on its page.
    const input = page.locator('[data-search-palette] input');
    for (const key of ['ArrowUp', 'ArrowDown', 'ArrowDown', 'ArrowDown']) await input.press(key);
    assert.equal(await page.locator('.vo-palette__hit.is-active').getAttribute('data-hit'), 'note');
    await input.press('Enter');
    await page.locator('main[data-page="notes"]:not([aria-busy])').waitFor();
    await waitFor('the found note open', async () => (await page.locator('[data-note-title]').inputValue().catch(() => '')) === 'Список покупок');

    // A task opens in the task panel; Escape closes the palette without opening anything.
    await openPalette(page);
    await search(page, 'рынке');
    await page.locator('[data-search-palette] [data-hit="task"]').click();
    await page.locator('[data-task-panel]').waitFor();
    await page.locator('[data-task-panel] button[aria-label="Закрыть"]').click();
    await page.locator('[data-task-panel]').waitFor({ state: 'detached' });
    await openPalette(page);
    await page.keyboard.press('Escape');
    await page.locator('[data-search-palette]').waitFor({ state: 'detached' });
  });

  it('makes a note from a task on its project page, and its undo takes it away', async () => {
    const projectId = await page.evaluate(async () => {
      const b = window.vorselBridge;
      const project = await b.call('projects.create', { name: 'Дача', color: 'moss' });
      await b.call('tasks.createFromParsed', { parsed: { title: 'Покрасить забор' }, context: { projectId: project.id } });
      return project.id;
    });
    await go(page, `/projects/${projectId}`);
    await page.locator('[data-project-notes] [data-project-note-new]').waitFor();
    await page.locator('li.vo-task-row', { hasText: 'Покрасить забор' }).click({ button: 'right' });
    await page.locator('.vo-menu__item[data-key="make-note"]').click();
    // The new note opens by itself in the project's note dialog.
    await waitFor('the made note open', async () => (await page.locator('.vo-dialog [data-note-title]').inputValue().catch(() => '')) === 'Покрасить забор');
    const card = page.locator('[data-note-card]', { hasText: 'Покрасить забор' });
    await card.waitFor();
    const made = await card.getAttribute('data-note-card');
    await page.locator('.vo-dialog [data-note-body]').fill('Купить краску');
    await saved(page);
    await shoot(page, 'project-note-ru');
    await page.keyboard.press('Escape');

    await page.locator('.vo-toast', { hasText: 'Заметка создана из задачи' }).locator('.vo-toast__action').click();
    await card.waitFor({ state: 'detached' });
    const trash = await page.evaluate(() => window.vorselBridge.call('query.run', { query: 'tasks.trash' }));
    assert.equal(trash.entries.filter((e) => e.id === made).length, 1, 'the undone note is one deletion in the trash');
  });

  it('keeps vault notes behind the code, locks when idle, pauses wrong codes across a reload, and never finds them', async () => {
    await go(page, '/notes');
    await space(page, 'vault');
    await page.locator('[data-vault-gate="create"]').waitFor();
    assert.equal(await page.locator('[data-notes-new]').count(), 0, 'no new note while locked');
    await shoot(page, 'vault-create-ru');
    await page.locator('[data-vault-secret]').fill('2580');
    await page.locator('[data-vault-repeat]').fill('2581');
    await page.locator('[data-vault-submit]').click();
    await page.locator('[data-vault-error]', { hasText: 'Не совпадает' }).waitFor();
    assert.equal(await page.locator('[data-vault-repeat]').inputValue(), '');
    await page.locator('[data-vault-repeat]').fill('2580');
    await page.locator('[data-vault-submit]').click();
    await page.locator('[data-empty]', { hasText: 'В сейфе пусто' }).waitFor();

    await newNote(page);
    await page.locator('[data-note-title]').fill('Пароль от Wi-Fi');
    await page.locator('[data-note-body]').fill('кодовое слово: ёжик');
    await saved(page);
    await page.locator('[data-vault-lock]').waitFor();

    // Never in search, not even by its body.
    await openPalette(page);
    await search(page, 'ежик');
    assert.equal(await page.locator('[data-search-palette] [data-hit]').count(), 0);
    await page.keyboard.press('Escape');

    // Left alone, the vault locks by itself.
    await page.locator('[data-vault-gate="enter"]').waitFor({ timeout: idleMs + 5000 });
    assert.equal(await page.locator('[data-note-row]').count(), 0);
    await shoot(page, 'vault-enter-ru');

    // A wrong code never shows the notes; five of them pause the vault, also after a reload.
    for (let i = 0; i < 5; i++) {
      await page.locator('[data-vault-secret]').fill('0000');
      await page.locator('[data-vault-submit]').click();
      // The message stays from the attempt before, so the cleared field marks this attempt's answer.
      await waitFor('the wrong code answered', async () => (await page.locator('[data-vault-secret]').inputValue()) === '');
      await page.locator('[data-vault-error]', { hasText: 'Неверный пин-код' }).waitFor();
      assert.equal(await page.locator('[data-note-row]').count(), 0);
    }
    await page.reload();
    await page.locator('main[data-page="notes"]:not([aria-busy])').waitFor();
    await space(page, 'vault');
    await page.locator('[data-vault-gate="enter"]').waitFor();
    await page.locator('[data-vault-secret]').fill('2580');
    await page.locator('[data-vault-submit]').click();
    await page.locator('[data-vault-error]', { hasText: 'Слишком много попыток' }).waitFor();
    assert.equal(await page.locator('[data-note-row]').count(), 0);
    await space(page, 'list');
  });

  it('makes a note handed over by another window and answers it', async () => {
    const other = await browser.context.newPage();
    await other.goto(new URL('/?quick-add', page.url()).href);
    await other.waitForFunction(() => window.vorselBridge !== undefined);
    const answer = await other.evaluate(
      () =>
        new Promise((resolve) => {
          const b = window.vorselBridge;
          b.on('vorsel://note-done', resolve);
          void b.call('emit_to', { label: 'main', event: 'vorsel://note-create', payload: { title: 'Из файла', body: 'строка 1\nстрока 2', from: 'quick' } });
          setTimeout(() => resolve('no answer'), 2500);
        }),
    );
    assert.deepEqual(answer, { ok: true });
    await other.close();
    await waitFor('the handed-over note listed', async () => (await rowTitles(page)).includes('Из файла'));
  });

  it('shows an edit made on one device on the other without reloading', async () => {
    deviceB = await startDevice('notes-b', server.origin);
    secondBrowser = await startBrowser();
    const other = await openDevice(secondBrowser.context, deviceB);
    await signIn(other, { email: 'writer@example.com' });
    await go(other, '/notes');
    await other.locator('[data-note-row]', { hasText: 'Список покупок' }).click();
    await waitFor('the note on the second device', async () => (await other.locator('[data-note-title]').inputValue().catch(() => '')) === 'Список покупок');

    await page.locator('[data-note-row]', { hasText: 'Список покупок' }).click();
    await page.locator('[data-note-title]').fill('Список покупок на субботу');
    await saved(page);
    await waitFor('the edit on the second device', async () => (await other.locator('[data-note-title]').inputValue()) === 'Список покупок на субботу', {
      timeoutMs: 15000,
    });
    // And back: the second device writes, the first sees it in its list.
    await newNote(other);
    await other.locator('[data-note-title]').fill('Со второго устройства');
    await saved(other);
    await waitFor('the new note on the first device', async () => (await rowTitles(page)).includes('Со второго устройства'), { timeoutMs: 15000 });
    await other.close();
  });

  it('draws the notes screens in English', async () => {
    await page.evaluate(() => window.vorselBridge.call('locale.set', { locale: 'en' }));
    await page.reload();
    await page.locator('main[data-page="notes"]:not([aria-busy])').waitFor();
    await page.locator('[data-note-row]', { hasText: 'Список покупок' }).click();
    await editor(page).waitFor();
    await page.locator('[data-blocks]').waitFor();
    await shoot(page, 'notes-blocks-en');
    await page.locator('[data-note-row]', { hasText: 'Из файла' }).click();
    await page.locator('[data-note-body]').waitFor();
    await shoot(page, 'notes-editor-en');
    await openPalette(page);
    await search(page, 'спис');
    await shoot(page, 'search-palette-en');
    await page.keyboard.press('Escape');
    await space(page, 'vault');
    await page.locator('[data-vault-gate="enter"]').waitFor();
    await page.locator('[data-vault-forgot]').click();
    await page.locator('[data-vault-gate="reset"]').waitFor();
    await shoot(page, 'vault-reset-en');
    await space(page, 'list');
    await page.evaluate(() => window.vorselBridge.call('locale.set', { locale: 'ru' }));
  });
});

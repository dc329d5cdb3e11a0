// The notes cloud in a real browser against browser mode and a real vorsel-server: a note dragged
// on the canvas stays there after a reload; a short press opens a note instead of moving it; a drag
// whose note is moved meanwhile ends on the moved place; a note
// dropped onto another is pinned below it and travels with it, and unpinning it from its line
// frees it; a line drawn from a card's edge dot shows on a second device. Screenshots of cards and
// graph in light and dark.
import { after, before, describe, it } from 'node:test';
import assert from 'node:assert/strict';

import { openDevice, scratch, signIn, startDevice, startServer } from './lib/accounts.mjs';
import { startBrowser } from './lib/browser.mjs';
import { shoot } from './lib/screens.mjs';
import { waitFor } from './lib/vorsel.mjs';

async function openCloud(page) {
  await page.evaluate(() => {
    history.pushState(null, '', '/notes');
    dispatchEvent(new PopStateEvent('popstate'));
  });
  await page.locator('main[data-page="notes"]:not([aria-busy])').waitFor();
  const choice = page.locator('[data-space-choice="cloud"]');
  if ((await choice.getAttribute('aria-pressed')) !== 'true') await choice.click();
  await page.locator('[data-cloud][data-cloud-ready]').waitFor();
}

// The cloud as the engine has it: notes by title with their places, and the lines.
async function scene(page) {
  const s = await page.evaluate(() => window.vorselBridge.call('query.run', { query: 'notes.cloud', params: {} }));
  return { ...s, byTitle: Object.fromEntries(s.notes.map((n) => [n.title, n])) };
}

const card = (page, id) => page.locator(`[data-cloud-note="${id}"]`);
// The lines drawn, as "from>to".
const drawn = (page) => page.locator('[data-cloud-lines]').evaluate((el) => el.dataset.cloudLines.split(' ').filter(Boolean));

async function centreOf(page, id) {
  const box = await card(page, id).boundingBox();
  return { x: box.x + box.width / 2, y: box.y + box.height / 2 };
}

// Presses the card, moves the pointer by (dx, dy) in steps and lets go.
async function dragBy(page, id, dx, dy) {
  const from = await centreOf(page, id);
  await page.mouse.move(from.x, from.y);
  await page.mouse.down();
  for (let i = 1; i <= 8; i++) await page.mouse.move(from.x + (dx * i) / 8, from.y + (dy * i) / 8);
  await page.mouse.up();
}

// Drags a card until its centre is over another card's centre and lets go there.
async function dropOnto(page, id, targetId) {
  const from = await centreOf(page, id);
  const to = await centreOf(page, targetId);
  await page.mouse.move(from.x, from.y);
  await page.mouse.down();
  for (let i = 1; i <= 10; i++) await page.mouse.move(from.x + ((to.x - from.x) * i) / 10, from.y + ((to.y - from.y) * i) / 10);
  await page.locator(`[data-cloud-note="${targetId}"].is-target`).waitFor();
  await page.mouse.up();
}

// A new note made with the page's button (or by double-clicking the canvas at `at`), titled, saved,
// and its panel closed.
async function newNote(page, title, at = null) {
  const before = (await scene(page)).notes.length;
  if (at) await page.mouse.dblclick(at.x, at.y);
  else await page.locator('[data-notes-new]').click();
  await page.locator('[data-cloud-panel] [data-note-title]').waitFor();
  await waitFor('the title focused', () => page.evaluate(() => document.activeElement?.matches('[data-note-title]')));
  await page.keyboard.type(title);
  await page.locator('[data-note-editor][data-save-state="saved"]').waitFor();
  await waitFor('the titled note in the cloud', async () => {
    const s = await scene(page);
    return s.notes.length === before + 1 && s.byTitle[title];
  });
  await page.locator('[data-cloud-panel-close]').click();
  await page.locator('[data-cloud-panel]').waitFor({ state: 'detached' });
  return (await scene(page)).byTitle[title].id;
}

describe('notes cloud', () => {
  let box, server, deviceA, deviceB, browser, secondBrowser, page;

  before(async () => {
    box = scratch('cloud-e2e');
    server = await startServer(box.dir);
    deviceA = await startDevice('cloud-a', server.origin);
    browser = await startBrowser();
    page = await openDevice(browser.context, deviceA);
    await page.setViewportSize({ width: 1280, height: 820 });
    await signIn(page, { email: 'clouds@example.com', signUp: true });
    // Cards that hold still make pointer targets and pictures steady.
    await page.evaluate(() => window.vorselBridge.call('preferences.update', { patch: { motion: { all: true, off: ['cloudFloat', 'cloudSky'], on: [] } } }));
  });

  after(async () => {
    await browser?.close();
    await secondBrowser?.close();
    await deviceB?.stop();
    await deviceA?.stop();
    await server?.stop();
    box?.remove();
  });

  let plan, idea, extra;

  it('keeps a dragged note where it was dropped, across a reload; a short press opens it instead', async () => {
    await openCloud(page);
    await page.locator('[data-cloud-empty]').waitFor();
    plan = await newNote(page, 'План');
    idea = await newNote(page, 'Идея');
    // The second note steps aside from the first, which stands at the same view centre.
    const made = await scene(page);
    assert.deepEqual([made.byTitle['Идея'].x - made.byTitle['План'].x, made.byTitle['Идея'].y - made.byTitle['План'].y], [36, 36]);

    const start = made.byTitle['Идея'];
    await dragBy(page, idea, 300, 150);
    await waitFor('the dropped place stored', async () => (await scene(page)).byTitle['Идея'].x === start.x + 300);
    assert.equal((await scene(page)).byTitle['Идея'].y, start.y + 150);
    const onScreen = await card(page, idea).boundingBox();

    await page.reload();
    await page.locator('[data-cloud][data-cloud-ready]').waitFor();
    const again = await card(page, idea).boundingBox();
    assert.deepEqual([Math.round(again.x), Math.round(again.y)], [Math.round(onScreen.x), Math.round(onScreen.y)], 'the camera and the place come back');

    // Four pixels is a click: the note opens and stays put.
    const c = await centreOf(page, idea);
    await page.mouse.move(c.x, c.y);
    await page.mouse.down();
    await page.mouse.move(c.x + 4, c.y);
    await page.mouse.up();
    await page.locator('[data-cloud-panel] [data-note-title]').waitFor();
    assert.equal(await page.locator('[data-cloud-panel] [data-note-title]').inputValue(), 'Идея');
    assert.equal((await scene(page)).byTitle['Идея'].x, start.x + 300);
    await page.locator('[data-cloud-panel-close]').click();
    await page.locator('[data-cloud-panel]').waitFor({ state: 'detached' });

    // A drag whose note is moved meanwhile (by sync or another window) ends on that place.
    const from = await centreOf(page, idea);
    await page.mouse.move(from.x, from.y);
    await page.mouse.down();
    for (let i = 1; i <= 6; i++) await page.mouse.move(from.x + i * 10, from.y + i * 5);
    const moved = { x: start.x + 150, y: start.y + 200 };
    await page.evaluate(({ id, x, y }) => window.vorselBridge.call('notes.place', { id, x, y }), { id: idea, ...moved });
    await waitFor('the moved place drawn', () => card(page, idea).evaluate((el, m) => el.style.left === `${m.x}px` && el.style.translate === '', moved));
    await page.mouse.move(from.x + 120, from.y + 90);
    await page.mouse.up();
    const after = (await scene(page)).byTitle['Идея'];
    assert.deepEqual([after.x, after.y], [moved.x, moved.y]);
  });

  it('pins a note dropped onto another below it, carries it along, and unpins it from its line', async () => {
    await dropOnto(page, idea, plan);
    await page.locator(`[data-cloud-note="${idea}"] [data-cloud-attached]`, { hasText: 'Прикреплена к «План»' }).waitFor();
    let s = await scene(page);
    const target = s.byTitle['План'];
    assert.deepEqual([s.byTitle['Идея'].x, s.byTitle['Идея'].y], [target.x + 36, target.y + s.item.height + 36]);
    await waitFor('the line drawn', async () => (await drawn(page)).includes(`${idea}>${plan}`));
    await shoot(page, 'notes-cloud-cards-light');

    // Moving the target moves what is pinned to it.
    const pinned = s.byTitle['Идея'];
    await dragBy(page, plan, -200, 60);
    await waitFor('the pinned note carried along', async () => (await scene(page)).byTitle['Идея'].x === pinned.x - 200);
    assert.equal((await scene(page)).byTitle['Идея'].y, pinned.y + 60);

    // Unpinning: the line is clicked between the two cards (a curve passes the middle of their
    // centres) and its remove button pressed.
    const [a, b] = [await centreOf(page, idea), await centreOf(page, plan)];
    await page.mouse.click((a.x + b.x) / 2, (a.y + b.y) / 2);
    await page.locator('[data-cloud-unlink]').click();
    await waitFor('the line gone', async () => !(await drawn(page)).includes(`${idea}>${plan}`));
    await page.locator(`[data-cloud-note="${idea}"] [data-cloud-attached]`).waitFor({ state: 'detached' });
    s = await scene(page);
    assert.deepEqual(s.links, []);
  });

  it('links two notes from an edge dot, and a second device draws the line', async () => {
    // Made by a double click near the canvas's top right corner, clear of the others.
    const canvas = await page.locator('[data-cloud-canvas]').boundingBox();
    const spot = { x: canvas.x + canvas.width - 160, y: canvas.y + 60 };
    extra = await newNote(page, 'Дача', spot);
    const placed = await centreOf(page, extra);
    // Centred under the pointer with its top 30 above it (to a pixel: places are whole units).
    assert.ok(Math.abs(placed.x - spot.x) <= 1 && Math.abs(placed.y - (spot.y - 30 + 60)) <= 1, JSON.stringify({ placed, spot }));
    const to = await centreOf(page, extra);
    await page.locator(`[data-cloud-note="${plan}"]`).hover();
    const dot = await page.locator(`[data-cloud-note="${plan}"] [data-cloud-dot="right"]`).boundingBox();
    await page.mouse.move(dot.x + dot.width / 2, dot.y + dot.height / 2);
    await page.mouse.down();
    for (let i = 1; i <= 10; i++) await page.mouse.move(dot.x + ((to.x - dot.x) * i) / 10, dot.y + ((to.y - dot.y) * i) / 10);
    await page.locator(`[data-cloud-note="${extra}"].is-target`).waitFor();
    await page.mouse.up();
    await waitFor('the new line drawn', async () => (await drawn(page)).includes(`${plan}>${extra}`));

    deviceB = await startDevice('cloud-b', server.origin);
    secondBrowser = await startBrowser();
    const other = await openDevice(secondBrowser.context, deviceB);
    await other.setViewportSize({ width: 1280, height: 820 });
    await signIn(other, { email: 'clouds@example.com' });
    await openCloud(other);
    await waitFor('the line on the second device', async () => (await drawn(other)).includes(`${plan}>${extra}`), { timeoutMs: 20000 });
    const there = await scene(other);
    assert.deepEqual([there.byTitle['Дача'].x, there.byTitle['Дача'].y], [(await scene(page)).byTitle['Дача'].x, (await scene(page)).byTitle['Дача'].y]);
    await other.close();
  });

  it('draws cards and graph in light and dark', async () => {
    await page.evaluate(() => window.vorselBridge.call('preferences.update', { patch: { scheme: 'dark' } }));
    await page.waitForFunction(() => document.documentElement.dataset.theme === 'dark');
    await shoot(page, 'notes-cloud-cards-dark');
    // The graph is chosen on the cloud tab of the appearance settings.
    await page.evaluate(() => {
      history.pushState(null, '', '/settings');
      dispatchEvent(new PopStateEvent('popstate'));
    });
    await page.locator('.vo-settings__tabs [data-section="appearance"]').click();
    await page.locator('.vo-look-tabs [role="tab"]', { hasText: 'Облако' }).click();
    await page.locator('[data-choices="cloud-view"] [data-value="graph"]').click();
    await page.locator('[data-cloud-slider="nodeSize"]').waitFor();
    await shoot(page, 'notes-cloud-settings-dark');
    await openCloud(page);
    await page.locator('[data-cloud][data-cloud-view="graph"]').waitFor();
    await shoot(page, 'notes-cloud-graph-dark');
    await page.evaluate(() => window.vorselBridge.call('preferences.update', { patch: { scheme: 'light' } }));
    await page.waitForFunction(() => document.documentElement.dataset.theme === 'light');
    await shoot(page, 'notes-cloud-graph-light');
    await page.evaluate(() => window.vorselBridge.call('preferences.update', { patch: { cloudLook: {} } }));
    await page.locator('[data-cloud][data-cloud-view="cards"]').waitFor();
  });
});

// The focus timer in a real browser against browser mode and a real vorsel-server: a task put on
// the timer with F keeps running while other pages are shown, pausing records its time, a second
// device of the account picks that time up, completing plays the cue (seen in the page's audio
// graph), the ambient loop fades in, and the timer page is drawn in both languages, light and dark.
import { after, before, describe, it } from 'node:test';
import assert from 'node:assert/strict';

import { openDevice, scratch, signIn, startDevice, startServer } from './lib/accounts.mjs';
import { startBrowser } from './lib/browser.mjs';
import { shoot } from './lib/screens.mjs';
import { waitFor } from './lib/vorsel.mjs';

// Every buffer the page's audio contexts start, with its length (the completion cue lasts 0.1 s),
// and every media element the page plays (the ambient loops).
const listenToCues = () => {
  window.__cues = [];
  const start = AudioBufferSourceNode.prototype.start;
  AudioBufferSourceNode.prototype.start = function (...args) {
    window.__cues.push({ seconds: this.buffer ? Math.round(this.buffer.duration * 1000) / 1000 : null, state: this.context.state });
    return start.apply(this, args);
  };
  window.__media = [];
  const play = HTMLMediaElement.prototype.play;
  HTMLMediaElement.prototype.play = function (...args) {
    window.__media.push({ element: this, src: this.src });
    return play.apply(this, args);
  };
};

const cues = (page) => page.evaluate(() => window.__cues.map((c) => c.seconds));

async function go(page, path) {
  await page.evaluate((p) => {
    history.pushState(null, '', p);
    dispatchEvent(new PopStateEvent('popstate'));
  }, path);
}

const timer = (page) => page.locator('.vo-timer[data-page="timer"]');
const clockSeconds = async (page) => {
  const [m, s] = (await timer(page).locator('[data-clock]').textContent()).split(':').map(Number);
  return m * 60 + s;
};
const lineSeconds = async (page) => {
  const line = await timer(page).locator('[data-line]').textContent();
  const found = /(\d+):(\d\d)$/.exec(line);
  return found ? Number(found[1]) * 60 + Number(found[2]) : null;
};

async function createTask(page, parsed) {
  const made = await page.evaluate((p) => window.vorselBridge.call('tasks.createFromParsed', { parsed: p }), parsed);
  assert.ok(made?.id);
  return made.id;
}

// Puts the first task of Today on the timer with the key F.
async function focusFirstRow(page, title) {
  await go(page, '/today');
  await page.locator('main[data-page="today"] li.vo-task-row', { hasText: title }).waitFor();
  await page.locator('main').click({ position: { x: 5, y: 5 } });
  await page.keyboard.press('j');
  await page.keyboard.press('f');
  await page.waitForURL(/\/timer$/);
  await timer(page).locator('[data-focus-title]', { hasText: title }).waitFor();
}

describe('focus timer', () => {
  let box, server, deviceA, deviceB, browser, secondBrowser, page;

  before(async () => {
    box = scratch('focus-e2e');
    server = await startServer(box.dir);
    deviceA = await startDevice('focus-a', server.origin);
    browser = await startBrowser();
    await browser.context.addInitScript(listenToCues);
    page = await openDevice(browser.context, deviceA);
    await signIn(page, { email: 'focus@example.com', signUp: true });
  });

  after(async () => {
    await browser?.close();
    await secondBrowser?.close();
    await deviceB?.stop();
    await deviceA?.stop();
    await server?.stop();
    box?.remove();
  });

  it('keeps a task on the timer running across pages and hands its time to another device', async () => {
    const day = (await page.evaluate(() => window.vorselBridge.call('clock.today'))).today;
    await createTask(page, { title: 'Написать отчёт', dueDate: day });
    await focusFirstRow(page, 'Написать отчёт');
    assert.equal(await timer(page).locator('[data-toggle]').getAttribute('data-toggle'), 'pause', 'a task starts running at once');
    assert.equal(await timer(page).getAttribute('aria-label'), 'Таймер');
    const started = await clockSeconds(page);
    assert.ok(started <= 30 * 60 && started >= 29 * 60, `a 30-minute pomodoro, shows ${started}`);

    // Elsewhere the timer page is hidden, yet the timer goes on and the window's title shows it.
    await go(page, '/inbox');
    await page.locator('main[data-page="inbox"]').waitFor();
    assert.equal(await timer(page).isHidden(), true);
    await waitFor('the title to count down', async () => {
      const title = await page.title();
      const m = /^(\d+):(\d\d) · Написать отчёт$/.exec(title);
      return m && Number(m[1]) * 60 + Number(m[2]) <= started - 3;
    });
    await page.locator('.vo-nav__item[href="/timer"]').click();
    await timer(page).waitFor({ state: 'visible' });
    assert.equal(await timer(page).locator('[data-toggle]').getAttribute('data-toggle'), 'pause');
    assert.ok((await clockSeconds(page)) <= started - 3, 'still running');

    // Pausing records the time on the task.
    await timer(page).locator('[data-toggle]').click();
    await timer(page).locator('[data-toggle="resume"]').waitFor();
    const focused = await lineSeconds(page);
    assert.ok(focused >= 3, `focused ${focused} s`);
    await waitFor('the change to reach the service', async () => (await page.evaluate(() => window.vorselBridge.call('sync.status')))?.pending === 0);

    // The second device picks up the recorded time when it puts the same task on its timer.
    deviceB = await startDevice('focus-b', server.origin);
    secondBrowser = await startBrowser();
    const other = await openDevice(secondBrowser.context, deviceB);
    await signIn(other, { email: 'focus@example.com' });
    await other.evaluate(() => window.vorselBridge.call('sync.now'));
    await focusFirstRow(other, 'Написать отчёт');
    const picked = await lineSeconds(other);
    assert.ok(picked >= focused, `the second device starts from ${picked} s, recorded ${focused} s`);
    assert.ok((await clockSeconds(other)) <= 30 * 60 - focused);
    await other.close();
  });

  it('plays the completion cue when a task is completed, from a list or from the timer', async () => {
    const day = (await page.evaluate(() => window.vorselBridge.call('clock.today'))).today;
    await createTask(page, { title: 'Полить цветы', dueDate: day });
    await go(page, '/today');
    const row = page.locator('main[data-page="today"] li.vo-task-row', { hasText: 'Полить цветы' });
    await row.locator('[data-check]').click();
    await waitFor('the completion cue', async () => (await cues(page)).includes(0.1));

    // The timer's own "done": the task is completed and let go, and the cue plays again.
    await page.waitForTimeout(450); // rapid completions make one sound: let the 400 ms pass
    const before = (await cues(page)).length;
    await page.locator('.vo-nav__item[href="/timer"]').click();
    await timer(page).locator('[data-complete]').click();
    await timer(page).locator('[data-focus-title]', { hasText: 'Без задачи' }).waitFor();
    await waitFor('a second cue', async () => (await cues(page)).slice(before).includes(0.1));
    await go(page, '/logbook');
    await page.locator('main[data-page="logbook"]', { hasText: 'Написать отчёт' }).waitFor();
  });

  it('fades the rain in while the timer runs and stops it on pause', async () => {
    await go(page, '/timer');
    await timer(page).waitFor({ state: 'visible' });
    await timer(page).locator('[data-ambient="rain"]').click();
    const rain = () =>
      page.evaluate(() => {
        const found = window.__media.filter((m) => m.src.includes('ambient-rain')).pop();
        return found && { playing: !found.element.paused, volume: found.element.volume, loop: found.element.loop, src: found.element.getAttribute('src') };
      });
    assert.equal(await rain(), undefined, 'nothing plays while the timer is paused');
    await timer(page).locator('[data-toggle="start"]').click();
    // The loop fades in to 0.7 × the volume (0.5 at first).
    await waitFor('the rain at its level', async () => {
      const r = await rain();
      return r?.playing && r.loop && Math.abs(r.volume - 0.35) < 0.001;
    });
    await timer(page)
      .locator('input[type="range"]')
      .evaluate((el) => {
        el.value = '20';
        el.dispatchEvent(new Event('input', { bubbles: true }));
      });
    await waitFor('the new level', async () => Math.abs((await rain()).volume - 0.14) < 0.001);
    assert.equal(await page.evaluate(() => window.vorselBridge.call('storage.get', { key: 'vorsel.focusVolume' })), '0.2');
    // Pausing the timer stops the loop and lets go of its file.
    await timer(page).locator('[data-toggle]').click();
    await timer(page).locator('[data-toggle="resume"]').waitFor();
    await waitFor('the rain to stop', async () => {
      const r = await rain();
      return !r.playing && r.src === null;
    });
    await timer(page).locator('[data-ambient="none"]').click();
  });

  it('keeps the sound settings: the switch, a chosen sound played as a preview, and an own sound checked before it is kept', async () => {
    await go(page, '/settings');
    await page.locator('[role="tab"]', { hasText: 'Уведомления' }).click();
    const complete = page.locator('[data-sound-slot="complete"]');
    await complete.waitFor();
    await page.waitForTimeout(450); // the cue's 400 ms since the last completion
    const before = (await cues(page)).length;
    await complete.locator('[data-sound="bell"]').click();
    await waitFor('the bell as a preview', async () => (await cues(page)).slice(before).includes(1.6));
    assert.equal((await page.evaluate(() => window.vorselBridge.call('preferences.get'))).completeSound, 'bell');

    // Off: the rows are dimmed and their choices disabled; on again plays the cue once.
    await page.locator('[data-sound-switch]').click();
    await complete.and(page.locator('.is-off')).waitFor();
    assert.equal(await complete.locator('[data-sound="pop"]').isDisabled(), true);
    await page.waitForTimeout(450);
    const quiet = (await cues(page)).length;
    await page.locator('[data-sound-switch]').click();
    await waitFor('the cue of the switch', async () => (await cues(page)).length > quiet);
    assert.equal((await page.evaluate(() => window.vorselBridge.call('preferences.get'))).sound, true);

    // Own reminder sounds: too large, not a sound, then a real one.
    const reminder = page.locator('[data-sound-slot="reminder"]');
    const upload = (file) => reminder.locator('input[type="file"]').setInputFiles(file);
    await upload({ name: 'огромный.wav', mimeType: 'audio/wav', buffer: Buffer.alloc(1048577) });
    await page.locator('.vo-toast', { hasText: 'Файл больше 1 МБ — возьмите звук покороче' }).waitFor();
    await upload({ name: 'заметки.mp3', mimeType: '', buffer: Buffer.from('это не звук, а текст') });
    await page.locator('.vo-toast', { hasText: 'Этот файл не получается проиграть как звук' }).waitFor();
    assert.equal(await page.evaluate(() => window.vorselBridge.call('storage.get', { key: 'vorsel.reminderSound.custom' })), null);
    // A tenth of a second of a 440 Hz tone.
    const tone = Buffer.alloc(44 + 8820);
    tone.write('RIFF', 0, 'ascii');
    tone.writeUInt32LE(36 + 8820, 4);
    tone.write('WAVEfmt ', 8, 'ascii');
    tone.writeUInt32LE(16, 16);
    tone.writeUInt16LE(1, 20);
    tone.writeUInt16LE(1, 22);
    tone.writeUInt32LE(44100, 24);
    tone.writeUInt32LE(88200, 28);
    tone.writeUInt16LE(2, 32);
    tone.writeUInt16LE(16, 34);
    tone.write('data', 36, 'ascii');
    tone.writeUInt32LE(8820, 40);
    for (let i = 0; i < 4410; i++) tone.writeInt16LE(Math.round(8000 * Math.sin((2 * Math.PI * 440 * i) / 44100)), 44 + i * 2);
    await upload({ name: 'мой звонок.wav', mimeType: 'audio/wav', buffer: tone });
    await reminder.locator('[data-sound-name]', { hasText: 'мой звонок.wav' }).waitFor();
    await reminder.locator('[data-sound="custom"][aria-checked="true"]').waitFor();
    assert.equal(await reminder.locator('[data-sound-upload]').textContent(), 'Заменить свой звук');
    assert.match(await page.evaluate(() => window.vorselBridge.call('storage.get', { key: 'vorsel.reminderSound.custom' })), /^data:audio\/wav;base64,/);
    await shoot(page, 'settings-notifications-ru');
  });

  it('draws the timer page in Russian and English, light and dark', async () => {
    const day = (await page.evaluate(() => window.vorselBridge.call('clock.today'))).today;
    const project = (await page.evaluate(() => window.vorselBridge.call('projects.create', { name: 'Диплом', color: 'iris' }))).id;
    const id = (await page.evaluate(
      ({ day, project }) => window.vorselBridge.call('tasks.createFromParsed', { parsed: { title: 'Глава 2: обзор литературы', dueDate: day, durationMin: 90, subtasks: ['Найти статьи', 'Сделать конспект'] }, context: { projectId: project } }),
      { day, project },
    )).id;
    // The toasts of the settings test would cover the page.
    for (const close of await page.locator('.vo-toast__close').all()) await close.click();
    await page.evaluate((taskId) => window.vorselBridge.call('focus.attach', { taskId }), id);
    await page.waitForURL(/\/timer$/);
    await timer(page).locator('[data-mode="estimate"].is-current').waitFor();
    await timer(page).locator('.vo-timer__subtasks li', { hasText: 'Сделать конспект' }).waitFor();
    for (const [locale, scheme] of [['ru', 'light'], ['ru', 'dark'], ['en', 'light'], ['en', 'dark']]) {
      await page.evaluate((l) => window.vorselBridge.call('locale.set', { locale: l }), locale);
      await page.emulateMedia({ colorScheme: scheme });
      await timer(page).locator('[data-pick-task]', { hasText: locale === 'ru' ? 'Другая задача' : 'Another task' }).waitFor();
      await timer(page).locator('[data-mode="estimate"]', { hasText: locale === 'ru' ? 'По оценке · 1 ч 30 мин' : 'Estimate · 1 h 30 min' }).waitFor();
      await shoot(page, `timer-${scheme}-${locale}`);
    }
    // The cycles mode with its plan, and the picker.
    await timer(page).locator('[data-mode="cycles"]').click();
    await timer(page).locator('[data-plan]').waitFor();
    await timer(page).locator('[data-pick-task]').click();
    await page.locator('[data-task-picker] [data-candidate]').first().waitFor();
    await shoot(page, 'timer-cycles-picker-dark-en');
    await page.keyboard.press('Escape');
    await page.emulateMedia({ colorScheme: 'light' });
    await page.evaluate(() => window.vorselBridge.call('locale.set', { locale: 'ru' }));
  });
});

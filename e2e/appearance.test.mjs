// The appearance in a real browser against browser mode and a real vorsel-server: every base palette
// in light and dark, the settings sections in both languages, the accent picker with pearl, and a
// look sent from one device repainting the other device's open page without a reload.
import { after, before, describe, it } from 'node:test';
import assert from 'node:assert/strict';

import { openDevice, scratch, signIn, startDevice, startServer } from './lib/accounts.mjs';
import { startBrowser } from './lib/browser.mjs';
import { shoot } from './lib/screens.mjs';
import { waitFor } from './lib/vorsel.mjs';

const bases = ['classic', 'graphite', 'midnight', 'oled', 'sepia', 'forest', 'plum'];

const rootState = (page) =>
  page.evaluate(() => {
    const root = document.documentElement;
    const css = getComputedStyle(root);
    return {
      theme: root.dataset.theme,
      pearl: root.hasAttribute('data-pearl'),
      check: root.dataset.check,
      canvas: css.getPropertyValue('--vo-bg-canvas').trim(),
      accent: css.getPropertyValue('--vo-accent').trim(),
      gradient: css.getPropertyValue('--vo-accent-gradient').trim(),
      body: getComputedStyle(document.body).backgroundColor,
    };
  });

const setPrefs = (page, patch) => page.evaluate((p) => window.vorselBridge.call('preferences.update', { patch: p }), patch);

async function go(page, path) {
  await page.evaluate((p) => {
    history.pushState(null, '', p);
    dispatchEvent(new PopStateEvent('popstate'));
  }, path);
  await page.locator(`main[data-page="${path.slice(1)}"]`).waitFor();
}

describe('appearance', () => {
  let box, server, deviceA, deviceB, browser, a, b;

  before(async () => {
    box = scratch('appearance-e2e');
    server = await startServer(box.dir);
    deviceA = await startDevice('look-a', server.origin);
    deviceB = await startDevice('look-b', server.origin);
    browser = await startBrowser();
    a = await openDevice(browser.context, deviceA);
    await a.setViewportSize({ width: 1280, height: 860 });
    a.on('pageerror', (e) => console.log('[page error]', e.message));
    await signIn(a, { email: 'vera@example.com', signUp: true });
    // Due today, so the Today page shows them.
    const day = (await a.evaluate(() => window.vorselBridge.call('clock.today'))).today;
    for (const title of ['Позвонить маме', 'Купить хлеб', 'Разобрать почту']) {
      await a.evaluate(({ t, d }) => window.vorselBridge.call('tasks.createFromParsed', { parsed: { title: t, dueDate: d }, context: {} }), { t: title, d: day });
    }
    b = await openDevice(browser.context, deviceB);
    await b.setViewportSize({ width: 1100, height: 760 });
    await signIn(b, { email: 'vera@example.com' });
  });

  after(async () => {
    await browser?.close();
    await deviceA?.stop();
    await deviceB?.stop();
    await server?.stop();
    box?.remove();
  });

  it('paints every base palette in light and dark', async () => {
    await a.locator('main[data-page="today"] .vo-task-row').first().waitFor();
    for (const scheme of ['light', 'dark']) {
      for (const base of bases) {
        await setPrefs(a, { scheme, base });
        const want = await a.evaluate(({ s, b }) => window.vorselBridge.call('appearance.pickers', { dark: s === 'dark' }).then((p) => p.bases.find((x) => x.name === b).canvas), { s: scheme, b: base });
        await waitFor(`${base} ${scheme}`, async () => {
          const s = await rootState(a);
          return s.theme === scheme && s.canvas === want;
        });
        await shoot(a, `base-${base}-${scheme}`);
      }
    }
    // A look with values this version does not know (as another version may send) falls back
    // field by field.
    await setPrefs(a, { scheme: 'dark', base: 'neon', accent: '#zzzzzz', checkShape: 'star', density: 'compact' });
    await waitFor('the unknown look read back', async () => (await rootState(a)).canvas === '#0F1112', { timeoutMs: 10000 }).catch(() => {});
    const s = await rootState(a);
    assert.equal(s.theme, 'dark');
    assert.equal(s.canvas, '#0F1112');
    assert.equal(s.accent, '#66F21F');
    assert.equal(s.check, 'square');
    await setPrefs(a, { scheme: 'light', base: 'classic', density: 'comfortable' });
  });

  it('shows each settings section in both languages', async () => {
    for (const locale of ['ru', 'en']) {
      await a.evaluate((l) => window.vorselBridge.call('locale.set', { locale: l }), locale);
      await go(a, '/settings');
      const tabs = await a.locator('.vo-settings__tabs [role="tab"]').evaluateAll((els) => els.map((e) => e.dataset.section));
      assert.deepEqual(tabs, ['account', 'appearance', 'motion', 'tasks', 'notifications', 'app', 'data', 'help']);
      for (const section of tabs) {
        await a.locator(`.vo-settings__tabs [data-section="${section}"]`).click();
        await a.locator(`[data-section-panel="${section}"]`).waitFor();
        await a.evaluate(() => document.querySelector('.vo-shell__main')?.scrollTo(0, 0));
        await shoot(a, `settings-${section}-${locale}`);
      }
    }
    await a.locator('.vo-settings__tabs [data-section="app"]').click();
    await a.locator('[data-open-shortcuts]').click();
    await a.locator('[data-shortcuts]').waitFor();
    await shoot(a, 'settings-shortcuts-en');
    await a.keyboard.press('Escape');
    await a.locator('[data-open-capabilities]').click();
    await a.locator('main[data-page="capabilities"] [data-feature="quickAdd"]').waitFor();
    await shoot(a, 'capabilities-en');
  });

  it('edits the accent and pearl with the pickers and the motion switches', async () => {
    await go(a, '/settings');
    await a.locator('.vo-settings__tabs [data-section="appearance"]').click();
    await a.locator('[data-accent="ember"]').click();
    await waitFor('ember', async () => (await rootState(a)).accent === '#FF6B2C');
    await a.locator('[data-switch="pearl"]').click();
    await waitFor('pearl on', async () => (await rootState(a)).pearl);
    await a.locator('[data-accent="teal"]').click();
    await waitFor('a third pearl colour', async () => (await rootState(a)).gradient.split('#').length === 4);
    await a.locator('[data-pearl-preview]').waitFor();
    await a.locator('[data-choices="checkShape"] [data-value="diamond"]').click();
    await waitFor('diamond marks', async () => (await rootState(a)).check === 'diamond');
    await shoot(a, 'settings-appearance-pearl-en');
    // The last two colours stay: removing one of two is refused.
    await a.locator('[data-accent="teal"]').click();
    await a.locator('[data-accent="iris"]').click();
    await a.locator('[data-accent="ember"]').click();
    const prefs = await a.evaluate(() => window.vorselBridge.call('preferences.get'));
    assert.deepEqual(prefs.pearl, ['ember', 'iris']);
    await a.locator('[data-switch="pearl"]').click();
    await waitFor('pearl off', async () => !(await rootState(a)).pearl);

    await a.locator('.vo-settings__tabs [data-section="motion"]').click();
    await a.locator('[data-switch="motion-drag"]').click();
    await waitFor('drag off', async () => (await a.evaluate(() => document.documentElement.dataset.motionOff)) === 'drag');
    await a.locator('[data-switch="motion-all"]').click();
    await waitFor('reduced', async () => (await a.evaluate(() => document.documentElement.dataset.motion)) === 'reduced');
    assert.equal(await a.locator('[data-switch="motion-toasts"]').isDisabled(), true);
    await a.locator('[data-switch="motion-all"]').click();
    await waitFor('full motion', async () => (await a.evaluate(() => document.documentElement.dataset.motion)) === 'full');
  });

  it('repaints the other device within seconds of a sync, without a reload', async () => {
    await waitFor('device b on today', async () => (await b.locator('main[data-page="today"]').count()) === 1);
    await b.evaluate(() => {
      window.__notReloaded = true;
    });
    const before = await rootState(b);
    assert.equal(before.theme, 'light');

    await go(a, '/settings');
    await a.locator('.vo-settings__tabs [data-section="appearance"]').click();
    await a.locator('[data-choices="scheme"] [data-value="dark"]').click();
    await a.locator('[data-accent="ocean"]').click();
    await waitFor('ocean on a', async () => (await rootState(a)).accent === '#4C9BF5');
    const sent = Date.now();
    await a.locator('[data-sync-appearance]').click();
    await a.locator('.vo-toast', { hasText: 'Appearance sent to all devices' }).waitFor();

    await waitFor(
      'device b repainted',
      async () => {
        const s = await rootState(b);
        return s.theme === 'dark' && s.accent === '#4C9BF5';
      },
      // The realtime notice brings it in well under 3 s on a quiet machine; the bound here only
      // keeps a loaded machine from failing the run.
      { timeoutMs: 20000 },
    );
    console.log(`device b repainted ${Date.now() - sent} ms after the sync was sent`);
    assert.equal(await b.evaluate(() => window.__notReloaded), true);
    assert.equal((await rootState(b)).body, 'rgb(15, 17, 18)');
    await shoot(b, 'appearance-synced-device-b');
  });
});

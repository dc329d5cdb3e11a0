// The packages and the updater, end to end: `scripts/package` makes a .deb and a per-user tarball
// from this build; the .deb is installed into a throw-away root and its files and program checked;
// the tarball is installed into a temporary prefix and run, a real vorsel-server --releases-dir
// offers a newer signed release, the prompt shows the download's progress, a tampered package is
// refused with nothing installed, and the good one is switched to and starts as the new version.
import { after, before, describe, it } from 'node:test';
import assert from 'node:assert/strict';
import { execFileSync } from 'node:child_process';
import { copyFileSync, existsSync, mkdirSync, readdirSync, readFileSync, readlinkSync, statSync, writeFileSync } from 'node:fs';
import { join } from 'node:path';

import { signIn, scratch } from './lib/accounts.mjs';
import { startBrowser } from './lib/browser.mjs';
import { shoot } from './lib/screens.mjs';
import { startService } from './lib/service.mjs';
import { build, launch, repo, waitFor } from './lib/vorsel.mjs';

const cli = join(build, 'core', 'tools', 'vorsel-cli');
const machine = execFileSync('uname', ['-m'], { encoding: 'utf8' }).trim();
const arch = execFileSync('dpkg', ['--print-architecture'], { encoding: 'utf8' }).trim();
const addressPattern = /http:\/\/127\.0\.0\.1:\d+\/\?token=[0-9a-f]+/g;

function makePackages(dir, env) {
  execFileSync(join(repo, 'scripts', 'package'), [build], {
    env: { ...process.env, VORSEL_PACKAGES_DIR: dir, ...env },
    stdio: ['ignore', 'pipe', 'inherit'],
    timeout: 240000,
  });
}

describe('packages and updates', () => {
  let box, keys, packages, releases, publicKey, server, app, browser;
  const homes = [];

  before(async () => {
    box = scratch('packages-e2e');
    keys = join(box.dir, 'keys');
    packages = join(box.dir, 'packages');
    releases = join(box.dir, 'releases');
    mkdirSync(keys);
    // A key pair of this test only: the packages trust its public half.
    publicKey = JSON.parse(
      execFileSync(cli, ['release', 'keygen', '--secret', join(keys, 'test.key'), '--public', join(keys, 'test.pub')], { encoding: 'utf8' }),
    ).publicKey;
    makePackages(packages, { VORSEL_VERSION: '1.0.140', VORSEL_UPDATE_KEY: publicKey });
    makePackages(packages, {
      VORSEL_VERSION: '1.0.141',
      VORSEL_PACKAGE_KINDS: 'tarball',
      VORSEL_RELEASE_KEY: join(keys, 'test.key'),
      VORSEL_RELEASES_DIR: releases,
    });
  });

  after(async () => {
    await browser?.close();
    await app?.stop();
    await server?.stop();
    for (const home of homes) home.remove();
    box?.remove();
  });

  it('installs the .deb into a throw-away root with its files, dependencies and a working program', async () => {
    const deb = join(packages, `vorsel_1.0.140_${arch}.deb`);
    const fields = execFileSync('dpkg-deb', ['--field', deb, 'Package', 'Version', 'Depends'], { encoding: 'utf8' });
    assert.match(fields, /^Package: vorsel$/m);
    assert.match(fields, /^Version: 1\.0\.140$/m);
    for (const dependency of ['libwebkit2gtk-4.1-0', 'libgtk-3-0', 'libsodium23', 'libsqlite3-0', 'libboost-json1.81.0', 'xdg-utils'])
      assert.match(fields, new RegExp(`\\b${dependency.replace(/\./g, '\\.')}\\b`), `depends on ${dependency}`);

    const root = join(box.dir, 'root');
    mkdirSync(join(root, 'var/lib/dpkg/info'), { recursive: true });
    mkdirSync(join(root, 'var/lib/dpkg/updates'), { recursive: true });
    writeFileSync(join(root, 'var/lib/dpkg/status'), '');
    // The throw-away root has none of the dependencies; everything else is dpkg's real work.
    execFileSync('dpkg', ['--root', root, '--force-depends', '--force-not-root', '--force-script-chrootless', '--log', join(box.dir, 'dpkg.log'), '-i', deb], {
      stdio: ['ignore', 'pipe', 'pipe'],
    });
    const listed = execFileSync('dpkg', ['--root', root, '-L', 'vorsel'], { encoding: 'utf8' }).split('\n');
    for (const file of [
      '/usr/bin/vorsel',
      '/usr/share/vorsel/web/index.html',
      '/usr/share/vorsel/release.json',
      '/usr/share/applications/app.vorsel.desktop.desktop',
      '/usr/share/icons/hicolor/256x256/apps/app.vorsel.desktop.png',
      '/usr/share/icons/hicolor/scalable/apps/app.vorsel.desktop.svg',
    ])
      assert.ok(listed.includes(file), `the package lists ${file}`);
    assert.ok(statSync(join(root, 'usr/bin/vorsel')).mode & 0o111, 'the program is executable');
    const entry = readFileSync(join(root, 'usr/share/applications/app.vorsel.desktop.desktop'), 'utf8');
    assert.match(entry, /^Exec=\/usr\/bin\/vorsel %F$/m);
    assert.match(entry, /^Icon=app\.vorsel\.desktop$/m);
    const release = JSON.parse(readFileSync(join(root, 'usr/share/vorsel/release.json'), 'utf8'));
    assert.deepEqual(release, { version: '1.0.140', kind: 'deb', platform: `linux-${machine}-deb`, updateKey: publicKey });

    // The installed program knows its version and serves the pages it was installed with.
    assert.equal(execFileSync(join(root, 'usr/bin/vorsel'), ['--version'], { encoding: 'utf8' }).trim(), '1.0.140');
    const home = scratch('deb-run');
    homes.push(home);
    const installed = launch(['--serve'], { path: join(root, 'usr/bin/vorsel'), env: { ...home.env, VORSEL_WEB_DIST: '' } });
    try {
      const address = await waitFor('the printed address', () => installed.out.stdout.match(addressPattern)?.[0], { timeoutMs: 60000 });
      // The printed address trades its token for a cookie and sends the browser on to the page.
      const entry = await fetch(address, { redirect: 'manual' });
      assert.equal(entry.status, 303);
      const cookie = entry.headers.get('set-cookie').split(';')[0];
      const page = await fetch(new URL(entry.headers.get('location'), address), { headers: { cookie } });
      assert.equal(page.status, 200);
      assert.match(await page.text(), /<div id="root">/);
    } finally {
      await installed.stop();
    }
  });

  it('offers a newer release, refuses a tampered one and switches to the good one, which starts', async () => {
    // The per-user install of 1.0.140.
    const prefix = join(box.dir, 'prefix');
    const unpacked = join(box.dir, 'unpacked');
    mkdirSync(unpacked);
    execFileSync('tar', ['-xzf', join(packages, `vorsel-1.0.140-linux-${machine}.tar.gz`), '-C', unpacked]);
    execFileSync(join(unpacked, `vorsel-1.0.140-linux-${machine}`, 'install.sh'), ['--prefix', prefix], { stdio: 'ignore' });
    const root = join(prefix, 'lib', 'vorsel');
    assert.equal(readlinkSync(join(root, 'current')), 'versions/1.0.140');
    assert.ok(existsSync(join(prefix, 'share/applications/app.vorsel.desktop.desktop')));

    // The feed serves 1.0.141 — first with a package changed after it was signed.
    const served = join(releases, '1.0.141', `linux-${machine}`, `vorsel-1.0.141-linux-${machine}.tar.gz`);
    const good = join(box.dir, 'good.tar.gz');
    copyFileSync(served, good);
    const bytes = readFileSync(served);
    bytes[bytes.length >> 1] ^= 0xff;
    writeFileSync(served, bytes);
    server = await startService(join(box.dir, 'service'), { extra: ['--codeless', '--releases-dir', releases] });
    const origin = server.origin;

    const home = scratch('update-run');
    homes.push(home);
    app = launch(['--serve', '--service-origin', origin], { path: join(prefix, 'bin', 'vorsel'), env: { ...home.env, VORSEL_WEB_DIST: '' } });
    const first = await waitFor('the printed address', () => app.out.stdout.match(addressPattern)?.[0], { timeoutMs: 60000 });
    browser = await startBrowser();
    const page = await browser.context.newPage();
    await page.setViewportSize({ width: 1100, height: 760 });
    await page.goto(first);
    await page.waitForFunction(() => window.vorselBridge !== undefined);
    assert.equal((await page.evaluate(() => window.vorselBridge.call('app.info'))).version, '1.0.140');
    await signIn(page, { email: 'updater@example.com', signUp: true });

    const dialog = page.locator('[data-dialog="update"]');
    await dialog.getByText('Vorsel 1.0.141 уже доступен — сейчас у вас 1.0.140.').waitFor({ timeout: 20000 });
    await page.getByRole('heading', { name: 'Вышла новая версия' }).waitFor();
    await shoot(page, 'update-offer-ru');

    // Every state the updater reports is kept, to see the progress however fast the loopback is.
    await page.evaluate(() => {
      window.updateStates = [];
      window.vorselBridge.on('update.state', (s) => window.updateStates.push(`${s.state} ${s.percent}`));
    });
    await dialog.getByRole('button', { name: 'Обновить' }).click();
    await dialog.getByText('Не удалось обновить. Попробуйте позже.').waitFor({ timeout: 60000 });
    const states = await page.evaluate(() => window.updateStates);
    assert.ok(states.some((s) => /^downloading ([1-9]\d?)$/.test(s)), `the download showed progress: ${states}`);
    assert.ok(states.includes('downloading 100') && states.includes('installing 100'), `${states}`);
    assert.equal(states.at(-1), 'failed 0');
    assert.equal(readlinkSync(join(root, 'current')), 'versions/1.0.140', 'nothing was installed');
    assert.deepEqual(readdirSync(join(root, 'versions')), ['1.0.140']);
    assert.match(app.out.stderr, /update failed: signature: the signature does not match/);
    await shoot(page, 'update-failed-ru');
    // The program goes on working.
    assert.equal((await page.evaluate(() => window.vorselBridge.call('app.info'))).version, '1.0.140');

    // In English, once more, with the good package: it downloads, is switched to, and the program
    // starts again as 1.0.141 in the same process.
    await page.evaluate(() => window.vorselBridge.call('locale.set', { locale: 'en' }));
    await page.reload();
    await dialog.getByText('Vorsel 1.0.141 is available — you have 1.0.140.').waitFor({ timeout: 20000 });
    await shoot(page, 'update-offer-en');
    copyFileSync(good, served);
    await page.evaluate(() => {
      window.updateStates = [];
      window.vorselBridge.on('update.state', (s) => window.updateStates.push(`${s.state} ${s.percent}`));
    });
    await dialog.getByRole('button', { name: 'Update' }).click();
    await dialog.locator('[data-update-line]').waitFor();
    await shoot(page, 'update-progress-en');
    const second = await waitFor('the restarted program', () => [...app.out.stdout.matchAll(addressPattern)][1]?.[0], { timeoutMs: 90000 });
    assert.equal(readlinkSync(join(root, 'current')), 'versions/1.0.141');
    const fresh = await browser.context.newPage();
    await fresh.goto(second);
    await fresh.waitForFunction(() => window.vorselBridge !== undefined);
    assert.equal((await fresh.evaluate(() => window.vorselBridge.call('app.info'))).version, '1.0.141');
    // Started, the new version removes the old one; nothing newer is offered.
    await waitFor('the old version removed', () => readdirSync(join(root, 'versions')).join() === '1.0.141', { timeoutMs: 20000 });
    assert.deepEqual(await fresh.evaluate(() => window.vorselBridge.call('update.check')), { offer: null });
  });
});

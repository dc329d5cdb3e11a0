// Reminders that fire, with a real notification daemon: dunst under Xvfb on a private session bus
// (dbus-run-session), its history read back with dunstctl. Two devices of one account talk to a
// real vorsel-server: device A runs beside the daemon, with its wall clock moved (libfaketime) to 20
// seconds before a whole minute; device B has no session bus at all. A task due at that minute made
// on A and a task with a reminder five minutes before its time made on B fire on A, once each, as
// silent notifications with one bell from the page; B keeps working and its settings explain that
// notifications are blocked.
import { after, before, describe, it } from 'node:test';
import assert from 'node:assert/strict';
import { spawn, execFileSync } from 'node:child_process';
import { mkdirSync, writeFileSync } from 'node:fs';
import { join } from 'node:path';
import { setTimeout as sleep } from 'node:timers/promises';

import { openDevice, scratch, signIn, startServer } from './lib/accounts.mjs';
import { startBrowser } from './lib/browser.mjs';
import { shoot } from './lib/screens.mjs';
import { launch, stopProcess, waitFor } from './lib/vorsel.mjs';
import { startXvfb } from './lib/xvfb.mjs';

const fakeTime = '/usr/lib/x86_64-linux-gnu/faketime/libfaketimeMT.so.1';

// dunst on a bus of its own; the bus ends when dunst does.
async function startDaemon(dir, display) {
  const config = join(dir, 'dunst-config');
  mkdirSync(join(config, 'dunst'), { recursive: true });
  // Notifications leave the screen for the history at once, however long the X server was idle.
  writeFileSync(
    join(config, 'dunst', 'dunstrc'),
    ['[global]', '    idle_threshold = 0', '    history_length = 50', '[urgency_low]', '    timeout = 1', '[urgency_normal]', '    timeout = 1', '[urgency_critical]', '    timeout = 1', ''].join('\n'),
  );
  // A session bus that starts no services by itself: only dunst answers on it (a keyring the bus
  // started would wait for someone to unlock it).
  const busConfig = join(dir, 'session-bus.conf');
  writeFileSync(
    busConfig,
    [
      '<!DOCTYPE busconfig PUBLIC "-//freedesktop//DTD D-Bus Bus Configuration 1.0//EN" "http://www.freedesktop.org/standards/dbus/1.0/busconfig.dtd">',
      '<busconfig>',
      '  <type>session</type>',
      '  <listen>unix:tmpdir=/tmp</listen>',
      '  <auth>EXTERNAL</auth>',
      '  <policy context="default"><allow send_destination="*" eavesdrop="true"/><allow eavesdrop="true"/><allow own="*"/></policy>',
      '</busconfig>',
      '',
    ].join('\n'),
  );
  const child = spawn('dbus-run-session', [`--config-file=${busConfig}`, '--', 'sh', '-c', 'echo "bus=$DBUS_SESSION_BUS_ADDRESS"; echo "pid=$$"; exec dunst'], {
    env: { ...process.env, DISPLAY: display, XDG_CONFIG_HOME: config, HOME: dir },
    stdio: ['ignore', 'pipe', 'pipe'],
  });
  let out = '';
  child.stdout.setEncoding('utf8').on('data', (d) => (out += d));
  const exited = new Promise((res) => child.on('exit', res));
  const bus = await waitFor('the private bus', () => out.match(/bus=(\S+)/)?.[1]);
  const pid = Number(await waitFor('the daemon', () => out.match(/pid=(\d+)/)?.[1]));
  const env = { ...process.env, DBUS_SESSION_BUS_ADDRESS: bus };
  const ctl = (...args) => execFileSync('dunstctl', args, { env, encoding: 'utf8' });
  const owned = () =>
    execFileSync('dbus-send', ['--session', '--print-reply', '--dest=org.freedesktop.DBus', '/org/freedesktop/DBus', 'org.freedesktop.DBus.NameHasOwner', 'string:org.freedesktop.Notifications'], {
      env,
      encoding: 'utf8',
    }).includes('boolean true');
  await waitFor('dunst on the bus', owned);
  return {
    bus,
    // Every notification shown so far, oldest first.
    history: () => {
      ctl('close-all');
      const answer = JSON.parse(ctl('history'));
      const list = (answer.data?.[0] ?? []).map((n) => ({ app: n.appname?.data, title: n.summary?.data, body: n.body?.data, id: n.id?.data }));
      return list.sort((a, b) => a.id - b.id);
    },
    count: () => Number(ctl('count', 'history').trim()) + Number(ctl('count', 'displayed').trim()),
    // dunst ends the session with it; the session itself is killed if it lingers.
    stop: () => stopProcess(pid, exited, child.pid),
  };
}

async function startDeviceWith(name, serviceOrigin, env) {
  const box = scratch(name);
  const app = launch(['--serve', '--service-origin', serviceOrigin], { env: { ...box.env, TZ: 'UTC', ...env }, cwd: box.dir });
  const address = await waitFor('the printed address', () => app.out.stdout.match(/http:\/\/127\.0\.0\.1:\d+\/\?token=[0-9a-f]+/)?.[0]);
  return {
    address,
    app,
    stop: async () => {
      await app.stop();
      box.remove();
    },
  };
}

const call = (page, cmd, args = {}) => page.evaluate(({ cmd, args }) => window.vorselBridge.call(cmd, args), { cmd, args });
const dateOf = (ms) => new Date(ms).toISOString().slice(0, 10);
const timeOf = (ms) => new Date(ms).toISOString().slice(11, 16);

describe('reminders', () => {
  let box, display, daemon, server, deviceA, deviceB, browser, pageA, pageB, clockFile;

  before(async () => {
    box = scratch('reminders-e2e');
    clockFile = join(box.dir, 'clock');
    writeFileSync(clockFile, '+0\n');
    display = await startXvfb();
    daemon = await startDaemon(box.dir, display.display);
    server = await startServer(box.dir);
    deviceA = await startDeviceWith('reminders-a', server.origin, {
      DISPLAY: display.display,
      DBUS_SESSION_BUS_ADDRESS: daemon.bus,
      LD_PRELOAD: fakeTime,
      FAKETIME_TIMESTAMP_FILE: clockFile,
      FAKETIME_CACHE_DURATION: '1',
      DONT_FAKE_MONOTONIC: '1',
    });
    deviceB = await startDeviceWith('reminders-b', server.origin, { DBUS_SESSION_BUS_ADDRESS: '' });
    browser = await startBrowser();
    pageA = await openDevice(browser.context, deviceA);
    await signIn(pageA, { email: 'reminded@example.com', signUp: true });
    pageB = await openDevice(browser.context, deviceB);
    await signIn(pageB, { email: 'reminded@example.com' });
  });

  after(async () => {
    await browser?.close();
    await deviceB?.stop();
    await deviceA?.stop();
    await server?.stop();
    await daemon?.stop();
    display?.stop();
    box?.remove();
  });

  it('shows each reminder once on the device with the daemon, silently with one bell from the page', async () => {
    // Device A's clock moves to 20 seconds before the next whole minute it can reach in time.
    const offset = Math.ceil((Math.ceil((Date.now() + 25_000) / 60_000) * 60_000 - 20_000 - Date.now()) / 1000);
    writeFileSync(clockFile, `+${offset}s\n`);
    const moment = Math.round((Date.now() + offset * 1000 + 20_000) / 60_000) * 60_000;
    await call(pageA, 'preferences.update', { patch: { reminderSound: 'bell' } });
    await pageA.evaluate(() => {
      window.reminderSounds = [];
      window.vorselBridge.on('reminders.sound', (p) => window.reminderSounds.push(p));
    });

    // One made here, due at that minute (it reminds at its due time by default); one made on the
    // other device, due five minutes later with a reminder five minutes before.
    await call(pageA, 'tasks.createFromParsed', { parsed: { title: 'Позвонить в банк', dueDate: dateOf(moment), dueTime: timeOf(moment) }, context: {} });
    const later = moment + 5 * 60_000;
    const parcel = await call(pageB, 'tasks.createFromParsed', { parsed: { title: 'Забрать посылку', dueDate: dateOf(later), dueTime: timeOf(later) }, context: {} });
    await call(pageB, 'tasks.addReminder', { id: parcel.id, reminder: { minutes: 5 } });
    await call(pageB, 'tasks.removeReminder', { id: parcel.id, index: 1 });
    assert.equal(daemon.count(), 0, 'nothing shown before the minute');

    await waitFor('two notifications', () => daemon.count() >= 2, { timeoutMs: 60_000, intervalMs: 250 });
    // One more check passes; nothing shows twice.
    await sleep(16_000);
    // Due on the day it fires: the time alone; due the next day: the relative date and the time.
    const parcelBody = dateOf(later) === dateOf(moment) ? `Время: ${timeOf(later)}` : `Срок: Завтра, ${timeOf(later)}`;
    const byTitle = (a, b) => a.title.localeCompare(b.title);
    assert.deepEqual(
      daemon
        .history()
        .map(({ app, title, body }) => ({ app, title, body }))
        .sort(byTitle),
      [
        { app: 'Vorsel', title: 'Позвонить в банк', body: `Время: ${timeOf(moment)}` },
        { app: 'Vorsel', title: 'Забрать посылку', body: parcelBody },
      ].sort(byTitle),
    );
    assert.deepEqual(await pageA.evaluate(() => window.reminderSounds), [{ sound: 'bell' }]);
  });

  it('keeps a device without a notification service working and tells why nothing shows', async () => {
    await pageB.evaluate(() => {
      history.pushState(null, '', '/settings');
      dispatchEvent(new PopStateEvent('popstate'));
    });
    await pageB.locator('[data-section="notifications"]').click();
    const toggle = pageB.locator('[data-reminders-switch]');
    assert.equal(await toggle.getAttribute('aria-checked'), 'true');
    await toggle.click();
    await pageB.locator('[data-sound-slot="reminder"].is-off').waitFor();
    await toggle.click();
    await pageB.locator('.vo-toast', { hasText: 'Уведомления запрещены — разрешите их в настройках браузера' }).waitFor();
    await pageB.locator('[data-sound-slot="reminder"]:not(.is-off)').waitFor();
    assert.equal((await call(pageB, 'preferences.get')).reminders, true, 'the setting stays on');
    await shoot(pageB, 'settings-reminders-denied-ru');
  });
});

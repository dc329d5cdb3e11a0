// A real vorsel-server on a free loopback port (codeless sign-up) and devices that use it: each
// device is a `vorsel --serve` with its own profile, reached by a browser page.
import { spawn } from 'node:child_process';
import { mkdirSync } from 'node:fs';
import { join } from 'node:path';

import { build, launch, scratch, waitFor } from './vorsel.mjs';

export async function startServer(dir) {
  mkdirSync(join(dir, 'mail'), { recursive: true });
  const program = join(build, 'service', 'vorsel-server');
  const args = ['--port', '0', '--db', `sqlite:${join(dir, 'service.db')}`, '--mail-dir', join(dir, 'mail'), '--codeless'];
  const child = spawn(program, args, { stdio: ['ignore', 'pipe', 'pipe'] });
  const out = { stdout: '', stderr: '' };
  child.stdout.setEncoding('utf8').on('data', (d) => (out.stdout += d));
  child.stderr.setEncoding('utf8').on('data', (d) => (out.stderr += d));
  const exited = new Promise((res) => child.on('exit', (code, signal) => res(code ?? signal)));
  const origin = await waitFor('the service address', () => out.stdout.match(/listening on (http:\/\/127\.0\.0\.1:\d+)/)?.[1]);
  return {
    origin,
    out,
    stop: async () => {
      try {
        process.kill(child.pid, 'SIGTERM');
      } catch {}
      const timer = setTimeout(() => {
        try {
          process.kill(child.pid, 'SIGKILL');
        } catch {}
      }, 5000);
      await exited;
      clearTimeout(timer);
    },
  };
}

// One device: browser mode with its own configuration directory, talking to `serviceOrigin`.
export async function startDevice(name, serviceOrigin) {
  const box = scratch(name);
  const app = launch(['--serve', '--service-origin', serviceOrigin], { env: box.env, cwd: box.dir });
  const address = await waitFor('the printed address', () => app.out.stdout.match(/http:\/\/127\.0\.0\.1:\d+\/\?token=[0-9a-f]+/)?.[0]);
  return {
    address,
    origin: new URL(address).origin,
    app,
    stop: async () => {
      await app.stop();
      box.remove();
    },
  };
}

// Opens the device's address in a new page of `context` and waits for the frame to answer.
export async function openDevice(context, device) {
  const page = await context.newPage();
  await page.goto(device.address);
  await page.waitForFunction(() => window.vorselBridge !== undefined);
  return page;
}

const password = 'correct horse battery';

// Signs up (first device) or in (later devices) through the engine's account calls, in Russian
// unless told otherwise, and waits for the Today page.
export async function signIn(page, { email, name = 'Тест', signUp = false, locale = 'ru' }) {
  await page.evaluate((l) => window.vorselBridge.call('locale.set', { locale: l }), locale);
  const answer = await page.evaluate(
    ({ email, name, password, signUp }) =>
      signUp
        ? window.vorselBridge.call('auth.signUpStart', { email, name, username: email.split('@')[0], password, consent: true })
        : window.vorselBridge.call('auth.signInStart', { email, password }),
    { email, name, password, signUp },
  );
  if (!answer.codeless) throw new Error(`the service asked for a code: ${JSON.stringify(answer)}`);
  await page.goto(new URL('/today', page.url()).href);
  await page.locator('main[data-page="today"]:not([aria-busy])').waitFor({ timeout: 20000 });
}

export { scratch };

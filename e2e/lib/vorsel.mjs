// Starting and stopping the program under test, each run with its own directories.
import { spawn } from 'node:child_process';
import { existsSync, mkdirSync, mkdtempSync, rmSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { dirname, join, resolve } from 'node:path';
import { fileURLToPath } from 'node:url';
import { setTimeout as sleep } from 'node:timers/promises';

export const repo = resolve(dirname(fileURLToPath(import.meta.url)), '../..');
export const build = process.env.BUILD ? resolve(repo, process.env.BUILD) : join(repo, 'build');
export const program = join(build, 'desktop', 'vorsel');

export function scratch(name) {
  const dir = mkdtempSync(join(tmpdir(), `vorsel-${name}-`));
  const run = join(dir, 'run');
  mkdirSync(run, { mode: 0o700 });
  mkdirSync(join(dir, 'config'));
  return {
    dir,
    env: { XDG_CONFIG_HOME: join(dir, 'config'), XDG_RUNTIME_DIR: run, HOME: dir },
    remove: () => rmSync(dir, { recursive: true, force: true }),
  };
}

// Ends a process we started: SIGTERM to `pid`, SIGKILL to `killPid` if it has not exited within 5 s.
export async function stopProcess(pid, exited, killPid = pid) {
  try {
    process.kill(pid, 'SIGTERM');
  } catch {}
  const timer = setTimeout(() => {
    try {
      process.kill(killPid, 'SIGKILL');
    } catch {}
  }, 5000);
  await exited;
  clearTimeout(timer);
}

// Runs the program (or another one at `path`) and collects its output; `exited` settles with its
// exit code.
export function launch(args, { env = {}, cwd = repo, path = program } = {}) {
  const child = spawn(path, args, { cwd, env: { ...process.env, ...env }, stdio: ['ignore', 'pipe', 'pipe'] });
  const out = { stdout: '', stderr: '' };
  child.stdout.setEncoding('utf8').on('data', (d) => (out.stdout += d));
  child.stderr.setEncoding('utf8').on('data', (d) => (out.stderr += d));
  const exited = new Promise((res) => child.on('exit', (code, signal) => res(code ?? signal)));
  return {
    pid: child.pid,
    out,
    exited,
    stop: () => stopProcess(child.pid, exited),
  };
}

export async function waitFor(what, check, { timeoutMs = 15000, intervalMs = 50 } = {}) {
  const end = Date.now() + timeoutMs;
  let last;
  while (Date.now() < end) {
    last = await check();
    if (last) return last;
    await sleep(intervalMs);
  }
  throw new Error(`timed out waiting for ${what}`);
}

export async function waitForFile(path, timeoutMs = 15000) {
  return waitFor(path, () => existsSync(path), { timeoutMs });
}

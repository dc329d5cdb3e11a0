// A real vorsel-server on a free loopback port with its mail written to files, stopped by PID.
import { spawn } from 'node:child_process';
import { mkdirSync, readdirSync, readFileSync } from 'node:fs';
import { join } from 'node:path';

import { build, waitFor } from './vorsel.mjs';

export const serverProgram = join(build, 'service', 'vorsel-server');

export async function startService(dir, { port = 0, extra = [] } = {}) {
  mkdirSync(join(dir, 'mail'), { recursive: true });
  const args = ['--port', String(port), '--db', `sqlite:${join(dir, 'service.db')}`, '--mail-dir', join(dir, 'mail'), '--log-requests', ...extra];
  const child = spawn(serverProgram, args, { stdio: ['ignore', 'pipe', 'pipe'] });
  const out = { stdout: '', stderr: '' };
  child.stdout.setEncoding('utf8').on('data', (d) => (out.stdout += d));
  child.stderr.setEncoding('utf8').on('data', (d) => (out.stderr += d));
  const exited = new Promise((res) => child.on('exit', (code, signal) => res(code ?? signal)));
  const origin = await waitFor('the service address', () => out.stdout.match(/listening on (http:\/\/127\.0\.0\.1:\d+)/)?.[1]);
  const seen = new Set();
  return {
    pid: child.pid,
    origin,
    out,
    mailDir: join(dir, 'mail'),
    // The newest mail to `email` not read before whose text matches `pattern`; its first group.
    async mailed(email, pattern) {
      return waitFor(`a mail to ${email}`, () => {
        const files = readdirSync(join(dir, 'mail'))
          .filter((f) => f.endsWith('.eml') && f.includes(email))
          .sort()
          .reverse();
        for (const f of files) {
          if (seen.has(f)) continue;
          const m = readFileSync(join(dir, 'mail', f), 'utf8').match(pattern);
          if (m) {
            seen.add(f);
            return m[1];
          }
        }
        return undefined;
      });
    },
    code(email) {
      return this.mailed(email, /(?:Your code|Ваш код): (\d{6})/);
    },
    // Requests the service answered, as its log lines "METHOD PATH STATUS ID".
    requests(method, path) {
      return out.stderr.split('\n').filter((l) => l.startsWith(`${method} ${path} `));
    },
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

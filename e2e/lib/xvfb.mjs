// Starts Xvfb on a free display number and stops it by PID.
import { spawn } from 'node:child_process';
import { existsSync } from 'node:fs';
import { setTimeout as sleep } from 'node:timers/promises';

export async function startXvfb({ width = 1600, height = 1000 } = {}) {
  for (let n = 90 + Math.floor(Math.random() * 300); n < 1000; n++) {
    if (existsSync(`/tmp/.X${n}-lock`) || existsSync(`/tmp/.X11-unix/X${n}`)) continue;
    const child = spawn('Xvfb', [`:${n}`, '-screen', '0', `${width}x${height}x24`, '-nolisten', 'tcp'], {
      stdio: ['ignore', 'ignore', 'pipe'],
    });
    let exited = false;
    child.on('exit', () => (exited = true));
    for (let i = 0; i < 100 && !exited; i++) {
      if (existsSync(`/tmp/.X11-unix/X${n}`)) {
        return {
          display: `:${n}`,
          pid: child.pid,
          stop: () => {
            try {
              process.kill(child.pid, 'SIGTERM');
            } catch {}
          },
        };
      }
      await sleep(50);
    }
    if (!exited) process.kill(child.pid, 'SIGKILL');
  }
  throw new Error('no free display for Xvfb');
}

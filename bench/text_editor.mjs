// Text window figures in the desktop program under Xvfb: a later launch with a 10 MB UTF-8 file
// until its editor has painted the text, beside the same for a one-line file (the cost of a new
// window and web view alone); and saving that text from the window (the bridge carries the whole
// text, the host encodes and saves it safely).
// Goals: open 10 MB to a painted editor ≤ 300 ms; save it ≤ 150 ms.
import { writeFileSync } from 'node:fs';
import { loadavg } from 'node:os';
import { join } from 'node:path';

import { median, useBuildArgument } from './bench_lib.mjs';

useBuildArgument();

const { launch, scratch, waitFor, waitForFile } = await import('../e2e/lib/vorsel.mjs');
const { connectControl } = await import('../e2e/lib/control.mjs');
const { startXvfb } = await import('../e2e/lib/xvfb.mjs');

const RUNS = 5;

const line = 'Съешь же ещё этих мягких французских булок, да выпей чаю. Line 42.\n';
const big = line.repeat(Math.ceil((10 << 20) / Buffer.byteLength(line)));

const xvfb = await startXvfb();
const box = scratch('bench-text');
const results = [];
let app;
try {
  const env = {
    ...box.env,
    DISPLAY: xvfb.display,
    VORSEL_CONTROL_SOCKET: join(box.dir, 'control.sock'),
    VORSEL_SERVICE_ORIGIN: 'http://127.0.0.1:9',
  };
  const small = join(box.dir, 'small.txt');
  const large = join(box.dir, 'large.txt');
  writeFileSync(small, 'one line\n');
  writeFileSync(large, big);
  app = launch([], { env, cwd: box.dir });
  await waitForFile(env.VORSEL_CONTROL_SOCKET);
  const control = await connectControl(env.VORSEL_CONTROL_SOCKET);
  const state = () => control.request({ op: 'state' });
  await waitFor('main painted', async () => (await state()).windows.main?.paintedAt, { timeoutMs: 30000 });

  let counter = 0;
  // A later launch with `file` until its window painted the text; the window is closed after.
  const open = async (file) => {
    const label = `txt-${counter++}`;
    const t0 = Date.now();
    const second = launch([file], { env, cwd: box.dir });
    const paintedAt = await waitFor(`${label} painted`, async () => (await state()).windows[label]?.paintedAt, {
      timeoutMs: 30000,
      intervalMs: 5,
    });
    await second.exited;
    return { label, ms: paintedAt - t0 };
  };
  const close = async (label) => {
    await control.request({ op: 'call', window: label, message: { id: 1, cmd: 'close_text_window', args: {} } });
    await waitFor(`${label} closed`, async () => !(await state()).windows[label]);
  };

  const opens = { small: [], large: [] };
  const saves = [];
  for (let i = 0; i < RUNS; i++) {
    const s = await open(small);
    opens.small.push(s.ms);
    await close(s.label);
    const l = await open(large);
    opens.large.push(l.ms);
    // The text as the window holds it, sent back the way its Save sends it.
    const { result, error } = await control.request({
      op: 'eval',
      window: l.label,
      script: `const { text } = await window.vorselBridge.call('read_text_file');
               if (text.length < 5e6) throw new Error('the text is not there');
               const t = performance.now();
               await window.vorselBridge.call('write_text_file', { text });
               return performance.now() - t;`,
    });
    if (error) throw new Error(error);
    saves.push(result);
    await close(l.label);
  }
  const load = loadavg().map((v) => v.toFixed(2)).join(' ');
  results.push(`open a one-line file to a painted editor: median ${median(opens.small)} ms (${RUNS} runs)`);
  results.push(
    `open a ${(Buffer.byteLength(big) / 1048576).toFixed(1)} MB UTF-8 file to a painted editor: median ${median(opens.large)} ms, best ${Math.min(...opens.large)} ms (${RUNS} runs; goal ≤ 300 ms)`,
  );
  results.push(`save it from the window: median ${median(saves).toFixed(1)} ms, best ${Math.min(...saves).toFixed(1)} ms (goal ≤ 150 ms)`);
  results.push(`load average: ${load}`);
  control.close();
} finally {
  await app?.stop();
  xvfb.stop();
  box.remove();
}
for (const l of results) console.log(l);

#!/usr/bin/env node
// Synthesises the app's sounds into web/assets/sounds: the two cues, the four reminder sounds and the
// three ambient loops, as mono 16-bit PCM WAV files. Deterministic (a seeded generator), so running it
// again rewrites the same bytes.
//
// The ambient loops repeat without a click: their noise is shaped by filters run twice around the
// loop (the second lap starts from the state the first lap ended in, so the end flows into the
// start), and every slow modulation completes a whole number of cycles per loop.
//
//   node scripts/make-sounds.mjs [output-directory]
import { mkdirSync, writeFileSync } from 'node:fs';
import { dirname, join, resolve } from 'node:path';
import { fileURLToPath } from 'node:url';

const root = resolve(dirname(fileURLToPath(import.meta.url)), '..');
const out = process.argv[2] ? resolve(process.argv[2]) : join(root, 'web', 'assets', 'sounds');

// ---- Tools -------------------------------------------------------------------------------------

function random(seed) {
  let s = seed >>> 0;
  return () => {
    // mulberry32
    s = (s + 0x6d2b79f5) >>> 0;
    let t = s;
    t = Math.imul(t ^ (t >>> 15), t | 1);
    t ^= t + Math.imul(t ^ (t >>> 7), t | 61);
    return ((t ^ (t >>> 14)) >>> 0) / 4294967296;
  };
}

function wav(samples, rate) {
  const data = Buffer.alloc(samples.length * 2);
  for (let i = 0; i < samples.length; i++) {
    const v = Math.max(-1, Math.min(1, samples[i]));
    data.writeInt16LE(Math.round(v * 32767), i * 2);
  }
  const header = Buffer.alloc(44);
  header.write('RIFF', 0, 'ascii');
  header.writeUInt32LE(36 + data.length, 4);
  header.write('WAVE', 8, 'ascii');
  header.write('fmt ', 12, 'ascii');
  header.writeUInt32LE(16, 16); // fmt chunk size
  header.writeUInt16LE(1, 20); // PCM
  header.writeUInt16LE(1, 22); // mono
  header.writeUInt32LE(rate, 24);
  header.writeUInt32LE(rate * 2, 28); // bytes per second
  header.writeUInt16LE(2, 32); // block align
  header.writeUInt16LE(16, 34); // bits per sample
  header.write('data', 36, 'ascii');
  header.writeUInt32LE(data.length, 40);
  return Buffer.concat([header, data]);
}

// Scales to a peak of `peak`.
function normalise(x, peak) {
  let max = 0;
  for (const v of x) max = Math.max(max, Math.abs(v));
  if (max > 0) for (let i = 0; i < x.length; i++) x[i] *= peak / max;
  return x;
}

// A struck tone: partials [ratio, level, decay per second], a soft attack, a short fade at the end.
function strike(x, rate, at, freq, partials, { attack = 0.004, gain = 1 } = {}) {
  const start = Math.round(at * rate);
  for (let i = start; i < x.length; i++) {
    const t = (i - start) / rate;
    const env = Math.min(1, t / attack);
    let v = 0;
    for (const [ratio, level, decay] of partials) v += level * Math.exp(-decay * t) * Math.sin(2 * Math.PI * freq * ratio * t);
    x[i] += gain * env * v;
  }
}

// Every cue ends at silence: the last 20 ms (or the given share) fade out.
function tail(x, rate, ms = 20) {
  const n = Math.min(x.length, Math.round((ms / 1000) * rate));
  for (let i = 0; i < n; i++) x[x.length - 1 - i] *= i / n;
  return x;
}

// One-pole low-pass run twice around a loop, so the output is periodic.
function loopLowpass(x, cutoff, rate) {
  const a = Math.exp((-2 * Math.PI * cutoff) / rate);
  const y = new Float64Array(x.length);
  let state = 0;
  for (let lap = 0; lap < 2; lap++) {
    for (let i = 0; i < x.length; i++) {
      state = (1 - a) * x[i] + a * state;
      if (lap === 1) y[i] = state;
    }
  }
  return y;
}

function loopHighpass(x, cutoff, rate) {
  const low = loopLowpass(x, cutoff, rate);
  return x.map((v, i) => v - low[i]);
}

function whiteNoise(n, seed) {
  const r = random(seed);
  const x = new Float64Array(n);
  for (let i = 0; i < n; i++) x[i] = r() * 2 - 1;
  return x;
}

// ---- The cues ------------------------------------------------------------------------------------

const cueRate = 44100;

function cue(seconds, paint) {
  const x = new Float64Array(Math.round(seconds * cueRate));
  paint(x);
  return tail(normalise(x, 0.8), cueRate);
}

const sounds = {
  // A short, bright tick.
  'task-complete.wav': [cueRate, cue(0.1, (x) => strike(x, cueRate, 0, 1318.5, [[1, 1, 45], [1.5, 0.45, 60], [2, 0.2, 80]], { attack: 0.002 }))],
  // Three soft bell notes rising (C6, E6, G6), the last one held.
  'timer-end.wav': [
    cueRate,
    cue(1.5, (x) => {
      const bell = [[1, 1, 3.2], [2, 0.35, 5], [3, 0.12, 7]];
      strike(x, cueRate, 0, 1046.5, bell);
      strike(x, cueRate, 0.18, 1318.5, bell);
      strike(x, cueRate, 0.36, 1568.0, bell, { gain: 1.1 });
    }),
  ],
  // A chime: two high, slightly inharmonic notes.
  'reminder_chime.wav': [
    cueRate,
    cue(1.0, (x) => {
      const glass = [[1, 1, 4.5], [2.4, 0.3, 7], [4.1, 0.12, 10]];
      strike(x, cueRate, 0, 1760, glass);
      strike(x, cueRate, 0.12, 2349.3, glass, { gain: 0.9 });
    }),
  ],
  // A bell: a low strike with the partials of a real bell.
  'reminder_bell.wav': [
    cueRate,
    cue(1.6, (x) => strike(x, cueRate, 0, 659.3, [[0.5, 0.5, 1.8], [1, 1, 2.4], [1.2, 0.45, 3], [1.5, 0.3, 3.5], [2, 0.35, 4.2], [2.76, 0.2, 6]])),
  ],
  // A drop: a quick downward sweep into a short ring.
  'reminder_pop.wav': [
    cueRate,
    cue(0.6, (x) => {
      let phase = 0;
      for (let i = 0; i < x.length; i++) {
        const t = i / cueRate;
        const f = 600 + 900 * Math.exp(-t * 28);
        phase += (2 * Math.PI * f) / cueRate;
        x[i] = Math.min(1, t / 0.003) * Math.exp(-t * 9) * Math.sin(phase);
      }
    }),
  ],
  // A cash register: a mechanical click, then two bright "ka-ching" notes.
  'reminder_coin.wav': [
    cueRate,
    cue(0.65, (x) => {
      const noise = random(7);
      const click = Math.round(0.012 * cueRate);
      const rise = Math.round(0.001 * cueRate);
      for (let i = 0; i < click; i++) x[i] += (noise() * 2 - 1) * 0.5 * Math.min(1, i / rise) * (1 - i / click);
      const coin = [[1, 1, 7], [2.01, 0.4, 9], [3.02, 0.25, 12]];
      strike(x, cueRate, 0.03, 1975.5, coin, { attack: 0.001 });
      strike(x, cueRate, 0.11, 2637.0, coin, { attack: 0.001, gain: 1.2 });
    }),
  ],
};

// ---- The ambient loops ---------------------------------------------------------------------------

const loopRate = 22050;
const loopLength = 24 * loopRate;
const loopSeconds = loopLength / loopRate;

// A slow wave that completes `cycles` whole cycles per loop.
const slow = (i, cycles, phase = 0) => Math.sin((2 * Math.PI * cycles * i) / loopLength + phase);

function rain() {
  // A steady hiss of rain (noise with its lows and highs rounded off) and many small drops.
  const base = loopHighpass(loopLowpass(whiteNoise(loopLength, 11), 5200, loopRate), 300, loopRate);
  const x = base.map((v, i) => v * (0.85 + 0.1 * slow(i, 3) + 0.05 * slow(i, 7, 1)));
  const r = random(12);
  const drops = 2600;
  for (let d = 0; d < drops; d++) {
    const at = Math.floor(r() * loopLength);
    const f = 2200 + r() * 3200;
    const level = 0.15 + r() * 0.5;
    const decay = 180 + r() * 260;
    const length = Math.round(0.03 * loopRate);
    for (let k = 0; k < length; k++) {
      const t = k / loopRate;
      // Drops that run past the end of the loop go on at its start.
      x[(at + k) % loopLength] += level * Math.exp(-decay * t) * Math.sin(2 * Math.PI * f * t);
    }
  }
  return normalise(x, 0.6);
}

function wind() {
  // Low, dark noise that swells in slow gusts, with a faint whistle that follows them.
  const low = loopLowpass(loopLowpass(whiteNoise(loopLength, 21), 420, loopRate), 650, loopRate);
  const band = loopHighpass(loopLowpass(whiteNoise(loopLength, 22), 1400, loopRate), 700, loopRate);
  const x = new Float64Array(loopLength);
  for (let i = 0; i < loopLength; i++) {
    const gust = 0.55 + 0.25 * slow(i, 2) + 0.15 * slow(i, 5, 2.1) + 0.05 * slow(i, 11, 0.7);
    x[i] = low[i] * gust + band[i] * 0.25 * gust * gust;
  }
  return normalise(x, 0.6);
}

function noise() {
  // White noise, its harshest top softened a little.
  return normalise(loopLowpass(whiteNoise(loopLength, 31), 8000, loopRate), 0.5);
}

Object.assign(sounds, {
  'ambient-rain.wav': [loopRate, rain()],
  'ambient-wind.wav': [loopRate, wind()],
  'ambient-noise.wav': [loopRate, noise()],
});

mkdirSync(out, { recursive: true });
for (const [name, [rate, samples]] of Object.entries(sounds)) {
  writeFileSync(join(out, name), wav(samples, rate));
  console.log(`${name}: ${rate} Hz, ${(samples.length / rate).toFixed(2)} s`);
}
console.log(`loops: ${loopSeconds} s each`);

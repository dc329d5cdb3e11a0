// The packaged sound files: their format and lengths, cues that start and end in silence, and
// ambient loops whose end runs into their start without a click.
import { describe, expect, it } from 'vitest';

// The files as packaged, each as the bytes of a data URL.
const files = import.meta.glob<string>('../../assets/sounds/*.wav', { query: '?inline', import: 'default', eager: true });

const decoded = new Map<string, ReturnType<typeof decode>>();
const read = (name: string) => decoded.get(name) ?? decoded.set(name, decode(name)).get(name)!;

function decode(name: string) {
  const url = files[`../../assets/sounds/${name}`];
  expect(url, name).toBeDefined();
  const binary = atob(url.slice(url.indexOf(',') + 1));
  const b = Uint8Array.from(binary, (c) => c.charCodeAt(0));
  const view = new DataView(b.buffer);
  const ascii = (at: number) => String.fromCharCode(...b.subarray(at, at + 4));
  expect(ascii(0)).toBe('RIFF');
  expect(ascii(8)).toBe('WAVE');
  expect(ascii(12)).toBe('fmt ');
  const format = view.getUint16(20, true);
  const channels = view.getUint16(22, true);
  const rate = view.getUint32(24, true);
  const bits = view.getUint16(34, true);
  expect(ascii(36)).toBe('data');
  const bytes = view.getUint32(40, true);
  expect(44 + bytes).toBe(b.length);
  const pcm = new Int16Array(b.buffer.slice(44, 44 + bytes));
  const samples = Float64Array.from(pcm, (v) => v / 32768);
  return { format, channels, rate, bits, samples, seconds: samples.length / rate };
}

const rms = (x: Float64Array) => Math.sqrt(x.reduce((s, v) => s + v * v, 0) / x.length);

describe('sound files', { timeout: 60000 }, () => {
  it.each([
    ['task-complete.wav', 44100, 0.1],
    ['timer-end.wav', 44100, 1.5],
    ['reminder_chime.wav', 44100, 1.0],
    ['reminder_bell.wav', 44100, 1.6],
    ['reminder_pop.wav', 44100, 0.6],
    ['reminder_coin.wav', 44100, 0.65],
    ['ambient-rain.wav', 22050, 24],
    ['ambient-wind.wav', 22050, 24],
    ['ambient-noise.wav', 22050, 24],
  ])('%s is mono 16-bit PCM at %i Hz lasting %f s', (name, rate, seconds) => {
    const w = read(name);
    expect([w.format, w.channels, w.bits, w.rate]).toEqual([1, 1, 16, rate]);
    expect(w.seconds).toBeCloseTo(seconds, 3);
    expect(rms(w.samples)).toBeGreaterThan(0.01);
    if (!name.startsWith('ambient')) {
      // A cue fades in from silence and out to silence, so it never clicks on or off.
      expect(Math.abs(w.samples[0])).toBeLessThan(0.01);
      expect(Math.abs(w.samples[w.samples.length - 1])).toBeLessThan(0.001);
    }
  });

  it.each(['ambient-rain.wav', 'ambient-wind.wav', 'ambient-noise.wav'])('%s loops without a click', (name) => {
    const { samples: x, rate } = read(name);
    const n = x.length;
    // The step from the last sample to the first is an ordinary step of the sound.
    const steps = new Float64Array(n - 1);
    for (let i = 0; i < n - 1; i++) steps[i] = Math.abs(x[i + 1] - x[i]);
    steps.sort();
    const typical = steps[Math.floor(steps.length * 0.99)];
    expect(Math.abs(x[0] - x[n - 1])).toBeLessThanOrEqual(typical);
    // No jump in level and no slow drift across the seam: the half seconds on both sides of it
    // are as loud as each other, and their mean (the DC level) agrees.
    const half = Math.round(rate / 2);
    const before = x.subarray(n - half);
    const after = x.subarray(0, half);
    expect(rms(after) / rms(before)).toBeGreaterThan(0.8);
    expect(rms(after) / rms(before)).toBeLessThan(1.25);
    const mean = (y: Float64Array) => y.reduce((s, v) => s + v, 0) / y.length;
    expect(Math.abs(mean(after) - mean(before))).toBeLessThan(0.02);
  });
});

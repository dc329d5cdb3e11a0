// The sound module's rules over a recording platform: the completion throttle and its fallback to
// the default cue, the ambient loop's fade and volume, the checks on an uploaded sound, and stored
// values that read as their defaults.
import { describe, expect, it } from 'vitest';

import { createSoundModule, readVolume } from './sound';
import type { SoundPlatform, SoundStorage } from './sound';

class FakeAudio {
  volume = 1;
  loop = false;
  src: string;
  preload = '';
  paused = true;
  oncanplaythrough: (() => void) | null = null;
  onerror: (() => void) | null = null;
  constructor(src = '', private readonly refuse = false) {
    this.src = src;
  }
  play() {
    if (this.refuse) return Promise.reject(new Error('NotAllowedError'));
    this.paused = false;
    return Promise.resolve();
  }
  pause() {
    this.paused = true;
  }
  removeAttribute(name: string) {
    if (name === 'src') this.src = '';
  }
  load() {
    // The probe: data of a known sound plays through, an Ogg file never answers, anything else
    // fails to load.
    if (this.src.startsWith('data:audio/wav')) this.oncanplaythrough?.();
    else if (this.src.startsWith('data:audio/ogg')) return;
    else if (this.src.startsWith('data:')) this.onerror?.();
  }
}

// A platform whose clock and timers move only when told, and whose audio context records what
// played.
function fakePlatform({ refusePlay = false } = {}) {
  let now = 0;
  let nextTimer = 1;
  const timers = new Map<number, { at: number; run: () => void }>();
  const played: { buffer: string; gain: number }[] = [];
  const elements: FakeAudio[] = [];
  const gains: { gain: { value: number } }[] = [];
  const sources: { onended: (() => void) | null }[] = [];
  const context = {
    state: 'running',
    suspend: async () => void (context.state = 'suspended'),
    destination: {},
    decodeAudioData: async (bytes: ArrayBuffer) => {
      const name = new TextDecoder().decode(bytes);
      if (name.includes('broken')) throw new Error('cannot decode');
      return name as unknown as AudioBuffer;
    },
    createBufferSource() {
      const source = {
        buffer: null as unknown,
        onended: null as (() => void) | null,
        connect: () => {},
        // The source is connected through the gain node made just after it.
        start: () => played.push({ buffer: String(source.buffer), gain: gains[gains.length - 1].gain.value }),
      };
      sources.push(source);
      return source;
    },
    createGain() {
      const node = { gain: { value: 1 }, connect: () => {} };
      gains.push(node);
      return node;
    },
    resume: async () => void (context.state = 'running'),
  };
  const platform: SoundPlatform = {
    now: () => now,
    audioContext: () => context as unknown as AudioContext,
    audio: (src) => {
      const a = new FakeAudio(src, refusePlay);
      elements.push(a);
      return a as unknown as HTMLAudioElement;
    },
    fetchBytes: async (url) => new TextEncoder().encode(url).buffer as ArrayBuffer,
    readDataUrl: async (file) => `data:${file.type || 'application/octet-stream'};base64,AAAA`,
    setTimeout: (run, ms) => {
      timers.set(nextTimer, { at: now + ms, run });
      return nextTimer++;
    },
    clearTimeout: (id) => void timers.delete(id),
  };
  const advance = async (ms: number) => {
    const end = now + ms;
    for (;;) {
      const due = [...timers.entries()].filter(([, t]) => t.at <= end).sort((a, b) => a[1].at - b[1].at)[0];
      if (!due) break;
      timers.delete(due[0]);
      now = due[1].at;
      due[1].run();
      await Promise.resolve();
    }
    now = end;
  };
  // Every source started so far comes to its end.
  const endAll = () => {
    for (const source of sources.splice(0)) source.onended?.();
  };
  return { platform, played, elements, advance, setNow: (t: number) => (now = t), context, endAll };
}

function memoryStorage(quota = Infinity): SoundStorage & { values: Map<string, string> } {
  const values = new Map<string, string>();
  return {
    values,
    get: async (key) => values.get(key) ?? null,
    set: async (key, value) => {
      if (value.length > quota) return false;
      values.set(key, value);
      return true;
    },
  };
}

const prefs = { sound: true, completeSound: 'default' as const, reminderSound: 'default' as const };
const settle = () => new Promise((r) => setTimeout(r, 0));

describe('sound module', () => {
  it('plays one completion cue per 400 ms and falls back to the default for a sound that does not decode', async () => {
    const f = fakePlatform();
    const s = createSoundModule(f.platform);
    await s.connect(memoryStorage(), prefs);
    // Five completions within a second: at most three cues, 400 ms apart.
    for (const at of [0, 200, 400, 600, 800]) {
      f.setNow(at);
      await s.playCompletionCue();
    }
    expect(f.played.map((p) => p.buffer.endsWith('task-complete.wav'))).toEqual([true, true, true]);
    expect(f.played.every((p) => p.gain === 0.5)).toBe(true);
    // The context runs only while something plays: a running one renders silence all the time.
    expect(f.context.state).toBe('running');
    f.endAll();
    await settle();
    expect(f.context.state).toBe('suspended');

    // A custom sound that cannot be decoded: the default plays instead.
    const store = memoryStorage();
    store.values.set('vorsel.completeSound.custom', 'data:audio/broken;base64,AAAA');
    const t = createSoundModule(f.platform);
    await t.connect(store, { ...prefs, completeSound: 'custom' });
    f.setNow(10_000);
    f.played.length = 0;
    await t.playCompletionCue();
    expect(f.played.map((p) => p.buffer)).toEqual([expect.stringContaining('task-complete.wav')]);
    expect(t.customSoundName('complete')).toBe('—');

    // A named choice plays its own file; the switch off plays nothing.
    t.setPreferences({ ...prefs, completeSound: 'bell' });
    f.setNow(20_000);
    await t.playCompletionCue();
    expect(f.played[1].buffer).toContain('reminder_bell.wav');
    t.setPreferences({ ...prefs, sound: false });
    f.setNow(30_000);
    await t.playCompletionCue();
    await t.playTimerEnd();
    expect(f.played.length).toBe(2);
  });

  it('fades an ambient loop in, keeps it on the same choice and jumps to a new volume at once', async () => {
    const f = fakePlatform();
    const s = createSoundModule(f.platform);
    const store = memoryStorage();
    await s.connect(store, prefs);
    s.startAmbient('rain');
    await settle();
    const rain = f.elements[0];
    expect(rain.loop).toBe(true);
    expect(rain.volume).toBe(0);
    await f.advance(600);
    expect(rain.volume).toBeCloseTo(0.35 * 6 / 12);
    s.startAmbient('rain');
    expect(f.elements.length).toBe(1);

    // Wind stops rain and fades in over 1.2 s to 0.7 × the volume.
    s.startAmbient('wind');
    await settle();
    const wind = f.elements[1];
    expect(rain.paused).toBe(true);
    expect(rain.src).toBe('');
    await f.advance(1100);
    expect(wind.volume).toBeLessThan(0.35);
    await f.advance(100);
    expect(wind.volume).toBeCloseTo(0.35);

    // A new volume during a fade: the fade stops and the level jumps.
    s.startAmbient('noise');
    await settle();
    const noise = f.elements[2];
    await f.advance(300);
    s.setAmbientVolume(0.2);
    expect(noise.volume).toBeCloseTo(0.14);
    await f.advance(2000);
    expect(noise.volume).toBeCloseTo(0.14);
    expect(store.values.get('vorsel.focusVolume')).toBe('0.2');
    s.setAmbientVolume(7);
    expect(s.getAmbientVolume()).toBe(1);
    expect(s.playingAmbient()).toBe('noise');
    s.stopAmbient();
    expect(s.playingAmbient()).toBe('none');
    expect(noise.paused).toBe(true);
  });

  it('forgets a loop the platform refuses to play', async () => {
    const f = fakePlatform({ refusePlay: true });
    const s = createSoundModule(f.platform);
    await s.connect(memoryStorage(), prefs);
    s.startAmbient('rain');
    expect(s.playingAmbient()).toBe('rain');
    await settle();
    expect(s.playingAmbient()).toBe('none');
  });

  it('checks an uploaded sound before keeping it', async () => {
    const f = fakePlatform();
    const s = createSoundModule(f.platform);
    const store = memoryStorage();
    await s.connect(store, prefs);
    const file = (size: number, type: string, name = 'звук.wav') => new File([new Uint8Array(size)], name, { type });
    expect(await s.storeCustomSound(file(1048577, 'audio/wav'), 'reminder')).toBe('too_big');
    expect(await s.storeCustomSound(file(10, 'text/plain'), 'reminder')).toBe('not_audio');
    // No type, and the probe cannot play it.
    expect(await s.storeCustomSound(file(10, '', 'песня.mp3'), 'reminder')).toBe('not_audio');
    expect(store.values.size).toBe(0);

    const long = 'н'.repeat(100) + '.wav';
    expect(await s.storeCustomSound(file(1048576, 'audio/wav', long), 'reminder')).toBeNull();
    expect(s.customSoundName('reminder')).toBe('н'.repeat(80));
    expect(store.values.get('vorsel.reminderSound.custom')).toMatch(/^data:audio\/wav/);
    expect(s.usesOwnReminderSound('custom')).toBe(true);
    expect(s.usesOwnReminderSound('default')).toBe(false);
    expect(s.customSoundName('complete')).toBeNull();
    expect(s.usesOwnReminderSound('custom') && !s.customSoundUrl('complete')).toBe(true);

    // The store refuses it: no space, and nothing changes.
    const full = createSoundModule(f.platform);
    const tiny = memoryStorage(5);
    await full.connect(tiny, prefs);
    expect(await full.storeCustomSound(file(10, 'audio/wav'), 'complete')).toBe('no_space');
    expect(full.customSoundName('complete')).toBeNull();

    // A probe that never answers gives up after five seconds.
    const silent = fakePlatform();
    const t = createSoundModule(silent.platform);
    await t.connect(memoryStorage(), prefs);
    let answer: string | null | undefined;
    void t.storeCustomSound(file(10, 'audio/ogg'), 'complete').then((a) => (answer = a));
    await settle();
    await silent.advance(4999);
    await settle();
    expect(answer).toBeUndefined();
    await silent.advance(1);
    await settle();
    expect(answer).toBe('not_audio');
  });

  it('reads malformed stored volumes and choices as the defaults', async () => {
    expect([null, '', '  ', 'громко', 'NaN', 'Infinity'].map(readVolume)).toEqual([0.5, 0.5, 0.5, 0.5, 0.5, 0.5]);
    expect(['0', '0.3', '1.7', '-2'].map(readVolume)).toEqual([0, 0.3, 1, 0]);
    const store = memoryStorage();
    store.values.set('vorsel.focusAmbient', 'thunder');
    store.values.set('vorsel.focusVolume', 'loud');
    const s = createSoundModule(fakePlatform().platform);
    await s.connect(store, prefs);
    expect(s.readAmbientChoice()).toBe('none');
    expect(s.getAmbientVolume()).toBe(0.5);
  });
});

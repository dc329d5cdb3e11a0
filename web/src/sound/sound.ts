// The sounds of the main window: the short cues (a task completed, a focus timer ran out) played from
// decoded buffers through one audio context so that they start without delay, the reminder sounds
// played through an ordinary audio element, and the ambient loops (rain, wind, white noise) with
// their fade-in. The user's own completion and reminder sounds are kept on this device as data URLs
// with their names.
//
// Playback failures never reach the caller: a sound that cannot be decoded or played is skipped (a
// custom completion sound falls back to the default cue), and nothing here ever blocks the action
// that asked for the sound.
import completeUrl from '../../assets/sounds/task-complete.wav';
import timerEndUrl from '../../assets/sounds/timer-end.wav';
import chimeUrl from '../../assets/sounds/reminder_chime.wav';
import bellUrl from '../../assets/sounds/reminder_bell.wav';
import popUrl from '../../assets/sounds/reminder_pop.wav';
import coinUrl from '../../assets/sounds/reminder_coin.wav';
import rainUrl from '../../assets/sounds/ambient-rain.wav';
import windUrl from '../../assets/sounds/ambient-wind.wav';
import noiseUrl from '../../assets/sounds/ambient-noise.wav';

export type SoundChoice = 'default' | 'chime' | 'bell' | 'pop' | 'cash' | 'custom';
export type AmbientChoice = 'none' | 'rain' | 'wind' | 'noise';
export type SoundSlot = 'complete' | 'reminder';
export type CustomSoundError = 'too_big' | 'not_audio' | 'no_space';

export const soundChoices: SoundChoice[] = ['default', 'chime', 'bell', 'pop', 'cash', 'custom'];
export const ambientChoices: AmbientChoice[] = ['none', 'rain', 'wind', 'noise'];

const namedSounds: Record<Exclude<SoundChoice, 'default' | 'custom'>, string> = {
  chime: chimeUrl,
  bell: bellUrl,
  pop: popUrl,
  cash: coinUrl,
};
const ambientSounds: Record<Exclude<AmbientChoice, 'none'>, string> = { rain: rainUrl, wind: windUrl, noise: noiseUrl };

export const soundKeys = {
  ambient: 'vorsel.focusAmbient',
  volume: 'vorsel.focusVolume',
  custom: (slot: SoundSlot) => (slot === 'complete' ? 'vorsel.completeSound.custom' : 'vorsel.reminderSound.custom'),
  customName: (slot: SoundSlot) => (slot === 'complete' ? 'vorsel.completeSound.customName' : 'vorsel.reminderSound.customName'),
};

export const kCustomSoundLimit = 1048576;
const kCompletionGap = 400;
const kFadeSteps = 12;
const kFadeStepMs = 100;
const kProbeMs = 5000;

// Any value that is not one of the choices reads as `default`.
export function readSoundChoice(value: unknown): SoundChoice {
  return soundChoices.includes(value as SoundChoice) ? (value as SoundChoice) : 'default';
}

export function readAmbient(value: unknown): AmbientChoice {
  return ambientChoices.includes(value as AmbientChoice) ? (value as AmbientChoice) : 'none';
}

// The stored volume: a number 0…1 as text; missing, blank or not a finite number reads as 0.5.
export function readVolume(value: string | null | undefined): number {
  if (value == null || value.trim() === '') return 0.5;
  const v = Number(value);
  return Number.isFinite(v) ? clampVolume(v) : 0.5;
}

export function clampVolume(v: number): number {
  return Number.isFinite(v) ? Math.min(1, Math.max(0, v)) : 0.5;
}

// Where the keys live: the device's local storage, kept by the engine. `set` answers false when the
// store refused the value (no space).
export interface SoundStorage {
  get(key: string): Promise<string | null>;
  set(key: string, value: string): Promise<boolean>;
}

// What the module needs from the platform; the browser's by default, replaced in tests.
export interface SoundPlatform {
  now(): number;
  audioContext(): AudioContext | null;
  audio(src?: string): HTMLAudioElement;
  fetchBytes(url: string): Promise<ArrayBuffer>;
  readDataUrl(file: Blob): Promise<string>;
  setTimeout(run: () => void, ms: number): number;
  clearTimeout(id: number): void;
}

export const browserPlatform: SoundPlatform = {
  now: () => performance.now(),
  audioContext() {
    const Context = (globalThis as { AudioContext?: typeof AudioContext }).AudioContext;
    return Context ? new Context() : null;
  },
  audio: (src) => new Audio(src),
  async fetchBytes(url) {
    const response = await fetch(url);
    if (!response.ok) throw new Error(`${url}: ${response.status}`);
    return response.arrayBuffer();
  },
  readDataUrl: (file) =>
    new Promise((resolve, reject) => {
      const reader = new FileReader();
      reader.onload = () => (typeof reader.result === 'string' ? resolve(reader.result) : reject(new Error('no data')));
      reader.onerror = () => reject(reader.error ?? new Error('unreadable'));
      reader.readAsDataURL(file);
    }),
  setTimeout: (run, ms) => window.setTimeout(run, ms),
  clearTimeout: (id) => window.clearTimeout(id),
};

interface Custom {
  url: string | null;
  name: string | null;
}

export interface SoundPreferences {
  sound: boolean;
  completeSound: SoundChoice;
  reminderSound: SoundChoice;
}

export function soundPreferencesOf(preferences: Record<string, unknown> | null | undefined): SoundPreferences {
  return {
    sound: preferences?.sound !== false,
    completeSound: readSoundChoice(preferences?.completeSound),
    reminderSound: readSoundChoice(preferences?.reminderSound),
  };
}

export function createSoundModule(platform: SoundPlatform = browserPlatform) {
  let storage: SoundStorage | null = null;
  let preferences: SoundPreferences = { sound: true, completeSound: 'default', reminderSound: 'default' };
  let volume = 0.5;
  let storedAmbient: AmbientChoice = 'none';
  const custom: Record<SoundSlot, Custom> = { complete: { url: null, name: null }, reminder: { url: null, name: null } };

  // undefined: not tried yet; null: the platform has none (cues are silent).
  let context: AudioContext | null | undefined;
  let cues: Promise<void> | null = null;
  let completeBuffer: AudioBuffer | null = null;
  let timerBuffer: AudioBuffer | null = null;
  const decoded = new Map<string, Promise<AudioBuffer | null>>();
  let lastCompletion = -Infinity;

  let connected: () => void = () => {};
  const ready = new Promise<void>((resolve) => (connected = resolve));

  let ambient: { element: HTMLAudioElement; choice: AmbientChoice } | null = null;
  let fade: number | null = null;

  // Buffers playing now: the context runs only while one does. A running context renders audio
  // all the time, silence included, which costs the platform's audio thread even in a hidden
  // window; between cues it is suspended.
  let playing = 0;

  function audioContext(): AudioContext | null {
    if (context === undefined) {
      try {
        context = platform.audioContext();
      } catch {
        context = null;
      }
      if (context?.state === 'running') void context.suspend().catch(() => {});
    }
    return context;
  }

  function decode(url: string): Promise<AudioBuffer | null> {
    let found = decoded.get(url);
    if (!found) {
      const ctx = audioContext();
      found = ctx
        ? platform
            .fetchBytes(url)
            .then((bytes) => ctx.decodeAudioData(bytes))
            .catch(() => null)
        : Promise.resolve(null);
      decoded.set(url, found);
    }
    return found;
  }

  function preloadCues(): Promise<void> {
    if (!cues) {
      cues = (async () => {
        if (!audioContext()) return;
        completeBuffer = await decode(completeUrl);
        // Without the completion cue neither cue plays for the rest of the page.
        if (!completeBuffer) return;
        timerBuffer = await decode(timerEndUrl);
      })();
    }
    return cues;
  }

  function playBuffer(buffer: AudioBuffer, gain = 0.5): void {
    const ctx = audioContext();
    if (!ctx) return;
    try {
      if (ctx.state === 'suspended') void ctx.resume().catch(() => {});
      const source = ctx.createBufferSource();
      source.buffer = buffer;
      const node = ctx.createGain();
      node.gain.value = gain;
      source.connect(node);
      node.connect(ctx.destination);
      playing += 1;
      source.onended = () => {
        playing -= 1;
        if (playing === 0 && ctx.state === 'running') void ctx.suspend().catch(() => {});
      };
      source.start();
    } catch {
      // a sound that cannot be played is skipped
    }
  }

  function soundUrl(choice: SoundChoice, slot: SoundSlot): string | null {
    if (choice === 'default') return null;
    if (choice === 'custom') return custom[slot].url;
    return namedSounds[choice];
  }

  async function playCompletionCue(): Promise<void> {
    if (!preferences.sound) return;
    const now = platform.now();
    if (now - lastCompletion < kCompletionGap) return;
    lastCompletion = now;
    await preloadCues();
    const url = soundUrl(preferences.completeSound, 'complete');
    const own = url ? await decode(url) : null;
    const buffer = own ?? completeBuffer;
    if (buffer) playBuffer(buffer, 0.5);
  }

  async function playTimerEnd(): Promise<void> {
    if (!preferences.sound || !audioContext()) return;
    await preloadCues();
    if (timerBuffer) playBuffer(timerBuffer, volume);
  }

  function usesOwnReminderSound(choice: SoundChoice): boolean {
    if (choice === 'default') return false;
    return choice !== 'custom' || custom.reminder.url !== null;
  }

  function playReminderSound(choice: SoundChoice): void {
    const url = soundUrl(choice, 'reminder');
    if (!url) return;
    try {
      const element = platform.audio(url);
      element.volume = 0.8;
      void element.play().catch(() => {});
    } catch {
      // refused or unplayable: the notification already went out
    }
  }

  function cancelFade(): void {
    if (fade !== null) platform.clearTimeout(fade);
    fade = null;
  }

  function release(element: HTMLAudioElement): void {
    element.pause();
    // Dropping the source and loading again lets the platform release the decoder.
    element.removeAttribute('src');
    element.load();
  }

  function startAmbient(choice: AmbientChoice): void {
    if (ambient?.choice === choice || (!ambient && choice === 'none')) return;
    stopAmbient();
    if (choice === 'none') return;
    const element = platform.audio(ambientSounds[choice]);
    element.loop = true;
    element.volume = 0;
    const playing = { element, choice };
    ambient = playing;
    void element.play().then(
      () => {
        if (ambient !== playing) return;
        const target = 0.7 * volume;
        let step = 0;
        const next = () => {
          step += 1;
          element.volume = Math.min(target, (target * step) / kFadeSteps);
          fade = step < kFadeSteps ? platform.setTimeout(next, kFadeStepMs) : null;
        };
        fade = platform.setTimeout(next, kFadeStepMs);
      },
      () => {
        // Refused (no user gesture): the loop is forgotten.
        if (ambient !== playing) return;
        ambient = null;
        release(element);
      },
    );
  }

  function stopAmbient(): void {
    cancelFade();
    const current = ambient;
    ambient = null;
    if (current) release(current.element);
  }

  function setAmbientVolume(v: number): void {
    volume = clampVolume(v);
    cancelFade();
    if (ambient) ambient.element.volume = 0.7 * volume;
    void storage?.set(soundKeys.volume, String(volume)).catch(() => {});
  }

  function storeAmbientChoice(choice: AmbientChoice): void {
    storedAmbient = readAmbient(choice);
    void storage?.set(soundKeys.ambient, storedAmbient).catch(() => {});
  }

  // Whether the platform can play the data through within five seconds.
  function probe(url: string): Promise<boolean> {
    return new Promise((resolve) => {
      let element: HTMLAudioElement;
      try {
        element = platform.audio();
      } catch {
        return resolve(false);
      }
      let settled = false;
      const finish = (ok: boolean) => {
        if (settled) return;
        settled = true;
        platform.clearTimeout(timer);
        element.oncanplaythrough = null;
        element.onerror = null;
        release(element);
        resolve(ok);
      };
      const timer = platform.setTimeout(() => finish(false), kProbeMs);
      element.oncanplaythrough = () => finish(true);
      element.onerror = () => finish(false);
      element.preload = 'auto';
      element.src = url;
      element.load();
    });
  }

  async function storeCustomSound(file: File, slot: SoundSlot): Promise<CustomSoundError | null> {
    if (file.size > kCustomSoundLimit) return 'too_big';
    if (file.type && !file.type.startsWith('audio/')) return 'not_audio';
    let url: string;
    try {
      url = await platform.readDataUrl(file);
    } catch {
      return 'not_audio';
    }
    if (!(await probe(url))) return 'not_audio';
    const name = [...file.name].slice(0, 80).join('');
    try {
      if (!storage || !(await storage.set(soundKeys.custom(slot), url))) return 'no_space';
      await storage.set(soundKeys.customName(slot), name);
    } catch {
      return 'no_space';
    }
    // A new file under the same slot is decoded afresh.
    if (custom[slot].url) decoded.delete(custom[slot].url!);
    custom[slot] = { url, name };
    return null;
  }

  // Reads what the module keeps on this device: the volume, the ambient choice and the custom
  // sounds. Unreadable storage leaves the defaults.
  async function connect(store: SoundStorage, prefs: SoundPreferences): Promise<void> {
    storage = store;
    preferences = prefs;
    const read = (key: string) => store.get(key).catch(() => null);
    const [v, a, cu, cn, ru, rn] = await Promise.all([
      read(soundKeys.volume),
      read(soundKeys.ambient),
      read(soundKeys.custom('complete')),
      read(soundKeys.customName('complete')),
      read(soundKeys.custom('reminder')),
      read(soundKeys.customName('reminder')),
    ]);
    volume = readVolume(v);
    storedAmbient = readAmbient(a);
    custom.complete = { url: cu, name: cu ? cn : null };
    custom.reminder = { url: ru, name: ru ? rn : null };
    connected();
  }

  return {
    connect,
    // Resolves once the stored values have been read.
    ready: () => ready,
    setPreferences(next: SoundPreferences) {
      preferences = next;
    },
    preferences: () => preferences,
    preloadCues,
    playCompletionCue,
    playTimerEnd,
    playReminderSound,
    usesOwnReminderSound,
    startAmbient,
    stopAmbient,
    playingAmbient: (): AmbientChoice => ambient?.choice ?? 'none',
    getAmbientVolume: () => volume,
    setAmbientVolume,
    readAmbientChoice: () => storedAmbient,
    storeAmbientChoice,
    storeCustomSound,
    // A stored file without a name shows as "—".
    customSoundName: (slot: SoundSlot): string | null => (custom[slot].url ? custom[slot].name || '—' : null),
    customSoundUrl: (slot: SoundSlot): string | null => custom[slot].url,
  };
}

export type SoundModule = ReturnType<typeof createSoundModule>;

// The main window's one sound module.
export const sound: SoundModule = createSoundModule();

// The keyboard of the task pages, outside text fields. Keys are read by their physical position
// (`code`), so they work the same in the Russian layout. G starts a sequence: the next key within
// 900 ms picks a page.

export interface KeyInput {
  key: string;
  code: string;
  ctrl: boolean;
  meta: boolean;
  shift: boolean;
  alt: boolean;
}

export type KeyCommand =
  | { kind: 'go'; path: string }
  | { kind: 'undo' }
  | { kind: 'settings' }
  | { kind: 'help' }
  | { kind: 'quick-add' }
  | { kind: 'move'; delta: 1 | -1 }
  | { kind: 'escape' }
  | { kind: 'open' }
  | { kind: 'complete' }
  | { kind: 'delete' }
  | { kind: 'focus' }
  | { kind: 'date'; when: 'today' | 'tomorrow' }
  | { kind: 'duplicate' }
  | { kind: 'priority'; value: 0 | 1 | 2 | 3 };

export const sequenceWindowMs = 900;

const goTargets: Record<string, string> = {
  KeyT: '/today',
  KeyI: '/inbox',
  KeyU: '/upcoming',
  KeyC: '/calendar',
  KeyL: '/logbook',
  KeyN: '/notes',
  KeyH: '/habits',
  KeyS: '/stats',
};

// The code of a key event, with a fallback from the character for synthetic events without one.
function codeOf(k: KeyInput): string {
  if (k.code) return k.code;
  if (/^[a-z]$/i.test(k.key)) return `Key${k.key.toUpperCase()}`;
  if (/^[0-9]$/.test(k.key)) return `Digit${k.key}`;
  return k.key;
}

export class KeySequence {
  private gAt: number | null = null;

  // The command of one key press at time `now` (ms), or null when the key means nothing here.
  press(k: KeyInput, now: number): KeyCommand | null {
    const code = codeOf(k);
    const mod = k.ctrl || k.meta;
    if (mod && !k.alt) {
      this.gAt = null;
      if (code === 'KeyZ' && !k.shift) return { kind: 'undo' };
      if (code === 'Comma') return { kind: 'settings' };
      return null;
    }
    if (k.alt || mod) return null;
    if (k.key === 'Shift' || k.key === 'Control' || k.key === 'Meta' || k.key === 'Alt') return null;

    if (this.gAt !== null) {
      const started = this.gAt;
      this.gAt = null;
      if (now - started <= sequenceWindowMs && !k.shift && goTargets[code]) return { kind: 'go', path: goTargets[code] };
      // A late or unknown second key is read on its own.
    }
    if (code === 'Slash' && k.shift) return { kind: 'help' };
    if (k.key === '?') return { kind: 'help' };
    if (k.shift) {
      if (code === 'KeyT') return { kind: 'date', when: 'tomorrow' };
      return null;
    }
    switch (code) {
      case 'KeyG':
        this.gAt = now;
        return null;
      case 'KeyQ':
      case 'KeyN':
        return { kind: 'quick-add' };
      case 'ArrowDown':
      case 'KeyJ':
        return { kind: 'move', delta: 1 };
      case 'ArrowUp':
      case 'KeyK':
        return { kind: 'move', delta: -1 };
      case 'Escape':
        return { kind: 'escape' };
      case 'Enter':
      case 'NumpadEnter':
      case 'KeyE':
      case 'KeyO':
        return { kind: 'open' };
      case 'Space':
        return { kind: 'complete' };
      case 'Delete':
      case 'Backspace':
        return { kind: 'delete' };
      case 'KeyF':
        return { kind: 'focus' };
      case 'KeyT':
        return { kind: 'date', when: 'today' };
      case 'KeyD':
        return { kind: 'duplicate' };
      case 'Digit0':
      case 'Digit1':
      case 'Digit2':
      case 'Digit3':
        return { kind: 'priority', value: Number(code.slice(5)) as 0 | 1 | 2 | 3 };
    }
    if (k.key === ' ') return { kind: 'complete' };
    if (k.key === 'Escape') return { kind: 'escape' };
    return null;
  }

  // Whether a G was pressed and its window is still open.
  pending(now: number): boolean {
    return this.gAt !== null && now - this.gAt <= sequenceWindowMs;
  }
}

// Whether the event comes from a place where typing goes to a field.
export function typingTarget(target: EventTarget | null): boolean {
  if (!target || !(target as Element).tagName) return false;
  const el = target as HTMLElement;
  const tag = el.tagName;
  if (tag === 'TEXTAREA' || tag === 'SELECT') return true;
  if (tag === 'INPUT') {
    const type = (el as HTMLInputElement).type;
    return !['checkbox', 'radio', 'button', 'submit', 'range', 'color'].includes(type);
  }
  if (el.isContentEditable === true) return true;
  return el.closest?.('[contenteditable]:not([contenteditable="false"])') != null;
}

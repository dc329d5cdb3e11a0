// Applies the appearance to the document root: the tokens and attributes the engine computes from
// the preferences and the system's scheme and motion settings. Applied at load, after every change
// of the preferences (by this window or pulled from the account) and when the system settings
// change; the quick, mini and text windows apply it once when they mount.
import type { Bridge } from '../bridge';
import './attributes.css';

export interface ComputedAppearance {
  scheme: 'light' | 'dark';
  themeColor: string;
  tokens: Record<string, string>;
  // Data attributes without "data-": a text, or null for an absent attribute.
  attributes: Record<string, string | null>;
}

const dark = typeof matchMedia === 'function' ? matchMedia('(prefers-color-scheme: dark)') : null;
const reduced = typeof matchMedia === 'function' ? matchMedia('(prefers-reduced-motion: reduce)') : null;

export function systemReducedMotion(): boolean {
  return reduced?.matches ?? false;
}

// Writes a computed appearance onto `root`; tokens and attributes not named stay as they are.
export function applyComputedAppearance(a: ComputedAppearance, root: HTMLElement = document.documentElement): void {
  for (const [name, value] of Object.entries(a.tokens)) {
    if (root.style.getPropertyValue(name) !== value) root.style.setProperty(name, value);
  }
  for (const [name, value] of Object.entries(a.attributes)) {
    const attr = `data-${name}`;
    if (value === null) root.removeAttribute(attr);
    else if (root.getAttribute(attr) !== value) root.setAttribute(attr, value);
  }
  root.style.colorScheme = a.scheme;
  document.querySelector('meta[name="theme-color"]')?.setAttribute('content', a.themeColor);
}

// Asks the engine for the appearance of the stored preferences and applies it. Failures leave the
// style sheet's defaults.
export async function loadAppearance(bridge: Bridge, root: HTMLElement = document.documentElement): Promise<ComputedAppearance | null> {
  try {
    const a = await bridge.call<ComputedAppearance>('appearance.get', {
      systemDark: dark?.matches ?? false,
      systemReducedMotion: systemReducedMotion(),
    });
    applyComputedAppearance(a, root);
    return a;
  } catch {
    return null;
  }
}

// Keeps the document's appearance current: on every change of the preferences and of the system's
// scheme or motion setting. Returns the function that stops it.
export function followAppearance(bridge: Bridge): () => void {
  // Only the newest answer is applied, whatever order they come back in.
  let asked = 0;
  const again = () => {
    const mine = ++asked;
    void bridge
      .call<ComputedAppearance>('appearance.get', { systemDark: dark?.matches ?? false, systemReducedMotion: systemReducedMotion() })
      .then((a) => mine === asked && applyComputedAppearance(a), () => {});
  };
  dark?.addEventListener('change', again);
  reduced?.addEventListener('change', again);
  const off = bridge.on('preferences.changed', again);
  return () => {
    dark?.removeEventListener('change', again);
    reduced?.removeEventListener('change', again);
    off();
  };
}

// The reduced-motion setting as it changes, for the settings note.
export function onSystemMotionChange(listener: () => void): () => void {
  reduced?.addEventListener('change', listener);
  return () => reduced?.removeEventListener('change', listener);
}

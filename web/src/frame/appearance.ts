// Applies the appearance choices of the preferences to the document root: the resolved scheme and
// the data attributes the style sheet reads. The full set of computed tokens joins later; until
// then the style sheet's defaults serve every base and accent.
type Preferences = Record<string, unknown> | null;

const dark = typeof matchMedia === 'function' ? matchMedia('(prefers-color-scheme: dark)') : null;
const reduced = typeof matchMedia === 'function' ? matchMedia('(prefers-reduced-motion: reduce)') : null;

function pick<T extends string>(value: unknown, allowed: readonly T[], fallback: T): T {
  return allowed.includes(value as T) ? (value as T) : fallback;
}

export function resolvedScheme(preferences: Preferences, systemDark: boolean): 'light' | 'dark' {
  const scheme = preferences?.scheme;
  if (scheme === 'light' || scheme === 'dark') return scheme;
  return systemDark ? 'dark' : 'light';
}

export function applyAppearance(preferences: Preferences, root: HTMLElement = document.documentElement): void {
  const theme = resolvedScheme(preferences, dark?.matches ?? false);
  const motion = preferences?.motion as { all?: unknown } | undefined;
  const fullMotion = motion?.all !== false && !(reduced?.matches ?? false);
  root.dataset.theme = theme;
  root.dataset.radius = pick(preferences?.radius, ['sharp', 'normal', 'round'], 'normal');
  root.dataset.font = pick(preferences?.font, ['inter', 'system', 'serif', 'mono'], 'inter');
  root.dataset.check = pick(preferences?.checkShape, ['square', 'circle', 'cross', 'diamond', 'dot'], 'square');
  root.dataset.motion = fullMotion ? 'full' : 'reduced';
  const density = pick(preferences?.density, ['compact', 'comfortable', 'spacious'], 'comfortable');
  root.style.setProperty('--vo-row-height', density === 'compact' ? '32px' : density === 'spacious' ? '48px' : '40px');
  root.style.colorScheme = theme;
  const meta = document.querySelector('meta[name="theme-color"]');
  if (meta) meta.setAttribute('content', theme === 'dark' ? '#0F1112' : '#FAF9F6');
}

// Re-applies when the system's scheme or motion setting changes.
export function followSystemAppearance(current: () => Preferences): () => void {
  const again = () => applyAppearance(current());
  dark?.addEventListener('change', again);
  reduced?.addEventListener('change', again);
  return () => {
    dark?.removeEventListener('change', again);
    reduced?.removeEventListener('change', again);
  };
}

import { describe, expect, it } from 'vitest';

import { applyComputedAppearance } from './appearance';
import type { ComputedAppearance } from './appearance';

const look = (attributes: ComputedAppearance['attributes'], tokens: Record<string, string> = {}): ComputedAppearance => ({
  scheme: attributes.theme === 'dark' ? 'dark' : 'light',
  themeColor: '#0F1112',
  tokens,
  attributes,
});

describe('applying a computed appearance', () => {
  it('writes tokens and attributes, and takes away the attributes that went absent', () => {
    const root = document.createElement('div');
    const meta = document.createElement('meta');
    meta.name = 'theme-color';
    document.head.append(meta);

    applyComputedAppearance(look({ theme: 'dark', pearl: '', 'motion-spring': '', check: 'dot' }, { '--vo-accent': '#66F21F' }), root);
    expect(root.getAttribute('data-theme')).toBe('dark');
    expect(root.hasAttribute('data-pearl')).toBe(true);
    expect(root.getAttribute('data-check')).toBe('dot');
    expect(root.style.getPropertyValue('--vo-accent')).toBe('#66F21F');
    expect(root.style.colorScheme).toBe('dark');
    expect(meta.getAttribute('content')).toBe('#0F1112');

    // Pearl off and no spring: the attributes go, the rest stays as it was.
    applyComputedAppearance(look({ theme: 'light', pearl: null, 'motion-spring': null }, { '--vo-accent': '#1669C9' }), root);
    expect(root.hasAttribute('data-pearl')).toBe(false);
    expect(root.hasAttribute('data-motion-spring')).toBe(false);
    expect(root.getAttribute('data-check')).toBe('dot');
    expect(root.style.getPropertyValue('--vo-accent')).toBe('#1669C9');
  });
});

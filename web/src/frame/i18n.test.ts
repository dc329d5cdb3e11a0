import { describe, expect, it } from 'vitest';

import en from '../../assets/i18n/en.json';
import ru from '../../assets/i18n/ru.json';
import { makeI18n } from './i18n';

function leaves(node: unknown, prefix = ''): string[] {
  if (typeof node === 'string') return [prefix];
  if (!node || typeof node !== 'object') return [];
  return Object.entries(node).flatMap(([k, v]) => leaves(v, prefix ? `${prefix}.${k}` : k));
}

describe('dictionaries as the pages read them', () => {
  it('fills placeholders and shows missing keys as themselves', () => {
    const { t } = makeI18n('ru');
    expect(t('auth.codeSent', { email: 'a@x.ru' })).toBe('Мы отправили 6-значный код на a@x.ru');
    expect(t('auth.codeSent')).toBe('Мы отправили 6-значный код на {email}');
    expect(t('notes.missing')).toBe('notes.missing');
    expect(t('auth')).toBe('auth');
    expect(makeI18n('en').t('auth.resendIn', { seconds: 9 })).toBe('New code in 9 s');
  });

  it('has every text of the frame in both languages', () => {
    const ruKeys = new Set(leaves(ru));
    const enKeys = new Set(leaves(en));
    for (const group of ['auth', 'settings', 'sessions', 'nav', 'app', 'sync', 'errors']) {
      const missingInEn = [...ruKeys].filter((k) => k.startsWith(`${group}.`) && !enKeys.has(k));
      const missingInRu = [...enKeys].filter((k) => k.startsWith(`${group}.`) && !ruKeys.has(k));
      expect(missingInEn, group).toEqual([]);
      expect(missingInRu, group).toEqual([]);
    }
  });
});

// The dictionaries as the pages read them: the text under a dotted key with its {name} placeholders
// filled. The engine owns plural choice and every formatted value; pages only look texts up.
import { createContext } from 'preact';
import { useContext } from 'preact/hooks';

import en from '../../assets/i18n/en.json';
import ru from '../../assets/i18n/ru.json';

export type Locale = 'ru' | 'en';
export type TextValues = Record<string, string | number>;

const dictionaries: Record<Locale, unknown> = { ru, en };

export function lookup(dictionary: unknown, key: string): unknown {
  let node: unknown = dictionary;
  for (const step of key.split('.')) {
    if (!node || typeof node !== 'object') return undefined;
    node = (node as Record<string, unknown>)[step];
  }
  return node;
}

// A missing key shows the key itself; a placeholder without a value stays as written.
export function fill(text: string, values?: TextValues): string {
  if (!values) return text;
  return text.replace(/\{([A-Za-z0-9_]+)\}/g, (whole, name: string) =>
    Object.prototype.hasOwnProperty.call(values, name) ? String(values[name]) : whole,
  );
}

export interface I18n {
  locale: Locale;
  t(key: string, values?: TextValues): string;
}

export function makeI18n(locale: Locale): I18n {
  const dictionary = dictionaries[locale];
  return {
    locale,
    t(key, values) {
      const found = lookup(dictionary, key);
      return typeof found === 'string' ? fill(found, values) : key;
    },
  };
}

export function isLocale(value: unknown): value is Locale {
  return value === 'ru' || value === 'en';
}

export const I18nContext = createContext<I18n>(makeI18n('ru'));

export function useI18n(): I18n {
  return useContext(I18nContext);
}

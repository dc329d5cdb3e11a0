// Mounts the quick-add window: the user's appearance and language, then the entry bar.
import { render } from 'preact';

import type { Bridge } from '../bridge';
import { I18nContext, isLocale, makeI18n } from '../frame/i18n';
import { painted } from '../frame/painted';
import { loadAppearance } from '../look/appearance';
import { QuickWindow } from './QuickWindow';
import './quick-window.css';

export async function mountQuickWindow(root: HTMLElement, b: Bridge): Promise<void> {
  const [, locale] = await Promise.all([loadAppearance(b), b.call<{ resolved: unknown }>('locale.get').catch(() => null)]);
  const lang = isLocale(locale?.resolved) ? locale.resolved : navigator.language.toLowerCase().startsWith('ru') ? 'ru' : 'en';
  document.documentElement.lang = lang;
  document.documentElement.classList.add('vo-floating-window');
  render(
    <I18nContext.Provider value={makeI18n(lang)}>
      <QuickWindow bridge={b} hosted />
    </I18nContext.Provider>,
    root,
  );
  painted(b);
}

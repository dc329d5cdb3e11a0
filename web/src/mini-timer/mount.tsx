// Mounts the mini timer: the user's appearance and language, no scrolling, then the clock.
import { render } from 'preact';

import type { Bridge } from '../bridge';
import { I18nContext, isLocale, makeI18n } from '../frame/i18n';
import { painted } from '../frame/painted';
import { loadAppearance } from '../look/appearance';
import { MiniTimer } from './MiniTimer';
import '../quick-window/quick-window.css';
import './mini-timer.css';

export async function mountMiniTimer(root: HTMLElement, b: Bridge): Promise<void> {
  const [, locale] = await Promise.all([loadAppearance(b), b.call<{ resolved: unknown }>('locale.get').catch(() => null)]);
  const lang = isLocale(locale?.resolved) ? locale.resolved : navigator.language.toLowerCase().startsWith('ru') ? 'ru' : 'en';
  document.documentElement.lang = lang;
  document.documentElement.classList.add('vo-floating-window', 'vo-no-scroll');
  render(
    <I18nContext.Provider value={makeI18n(lang)}>
      <MiniTimer bridge={b} />
    </I18nContext.Provider>,
    root,
  );
  painted(b);
}

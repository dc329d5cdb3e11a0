// Mounts the text window's front: the user's appearance and language, then the editor.
import { render } from 'preact';

import type { Bridge } from '../bridge';
import { commands } from '../bridge';
import { followAppearance, loadAppearance } from '../look/appearance';
import { I18nContext, isLocale, makeI18n } from '../frame/i18n';
import type { TextView } from './host';
import { textHost } from './host';
import { TextWindow } from './TextWindow';
import './text-window.css';

export async function mountTextWindow(root: HTMLElement, b: Bridge): Promise<void> {
  const host = textHost(b);
  const [, locale, info, view] = await Promise.all([
    loadAppearance(b),
    b.call<{ locale: unknown }>('locale.get').catch(() => null),
    commands(b).appInfo().catch(() => null),
    host.view().catch((): TextView => ({ wrap: true, zoom: 100 })),
  ]);
  followAppearance(b);
  // The stored language, else the system's.
  const lang = isLocale(locale?.locale) ? locale.locale : navigator.language.toLowerCase().startsWith('ru') ? 'ru' : 'en';
  document.documentElement.lang = lang;
  render(
    <I18nContext.Provider value={makeI18n(lang)}>
      <TextWindow bridge={b} label={info?.window ?? ''} view={view} inBrowser={b.kind === 'socket'} />
    </I18nContext.Provider>,
    root,
  );
}

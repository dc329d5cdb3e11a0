// The first-run language picker. Its texts follow the choice highlighted in it, so each reader sees
// them in the language they are about to pick.
import { useState } from 'preact/hooks';

import { AppMark } from '../ui/Icon';
import type { Locale } from './i18n';
import { makeI18n } from './i18n';

const choices: { locale: Locale; name: string }[] = [
  { locale: 'ru', name: 'Русский' },
  { locale: 'en', name: 'English' },
];

export function LanguagePicker({ initial, onChoose }: { initial: Locale; onChoose(locale: Locale): void }) {
  const [highlighted, setHighlighted] = useState<Locale>(initial);
  const { t } = makeI18n(highlighted);
  return (
    <main class="vo-center" data-screen="language">
      <div class="vo-card vo-language" lang={highlighted}>
        <AppMark size={48} />
        <h1 class="vo-title">{t('settings.languageTitle')}</h1>
        <p class="vo-subtitle">{t('settings.languageHint')}</p>
        <div class="vo-language__choices" role="group" aria-label={t('settings.languageTitle')}>
          {choices.map((c, i) => (
            <button
              key={c.locale}
              type="button"
              lang={c.locale}
              class={`vo-language__choice${c.locale === highlighted ? ' is-highlighted' : ''}`}
              autoFocus={i === (initial === 'ru' ? 0 : 1)}
              onFocus={() => setHighlighted(c.locale)}
              onMouseEnter={() => setHighlighted(c.locale)}
              onClick={() => onChoose(c.locale)}
            >
              {c.name}
            </button>
          ))}
        </div>
      </div>
    </main>
  );
}

// The page of what the app can do: one card per part of the app, each leading to where it lives.
import { useI18n } from '../frame/i18n';
import { followLink } from '../frame/router';
import { Icon } from '../ui/Icon';
import './settings.css';

const features: { id: string; icon: string; path?: string }[] = [
  { id: 'quickAdd', icon: 'plus', path: '/today' },
  { id: 'plan', icon: 'upcoming', path: '/upcoming' },
  { id: 'repeats', icon: 'repeat', path: '/upcoming' },
  { id: 'projects', icon: 'projects', path: '/projects' },
  { id: 'focus', icon: 'focus' },
  { id: 'notes', icon: 'notes', path: '/notes' },
  { id: 'offline', icon: 'sync' },
  { id: 'look', icon: 'palette', path: '/settings' },
  { id: 'keys', icon: 'keyboard' },
];

export function FeaturesPage() {
  const { t } = useI18n();
  return (
    <main class="vo-page vo-features" data-page="capabilities">
      <header class="vo-page__head">
        <h1 class="vo-page__title">{t('capabilities.title')}</h1>
        <p class="vo-page__subtitle">{t('capabilities.intro')}</p>
      </header>
      <ul class="vo-features__grid">
        {features.map((f) => (
          <li key={f.id} class="vo-features__card" data-feature={f.id}>
            <span class="vo-features__icon">
              <Icon name={f.icon} size={20} />
            </span>
            <h2 class="vo-features__title">{t(`capabilities.items.${f.id}.title`)}</h2>
            <p class="vo-features__text">{t(`capabilities.items.${f.id}.text`)}</p>
            {f.path && (
              <a class="vo-link" href={f.path} onClick={(e) => followLink(e, f.path!)}>
                {t('capabilities.open')}
              </a>
            )}
          </li>
        ))}
      </ul>
    </main>
  );
}

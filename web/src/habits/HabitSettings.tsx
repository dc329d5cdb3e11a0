// The settings rows of the habit tracker: the section switch with its explanation, and, while the
// section is on, the automatic skip of missed days.
import { useState } from 'preact/hooks';

import { useApp } from '../frame/app';
import { useI18n } from '../frame/i18n';
import { useLive } from '../tasks/live';
import type { HabitSettings as Settings } from './api';
import { habitCalls } from './api';
import { Switch } from '../ui/Switch';
import './habits.css';

export function HabitSettings() {
  const app = useApp();
  const { t } = useI18n();
  const settings = useLive<Settings>('habits.settings');
  const [explain, setExplain] = useState(false);
  if (!settings) return null;
  const set = (patch: Partial<Settings>) => void habitCalls(app.bridge).setPreference(patch).catch(() => {});
  return (
    <section class="vo-section" aria-labelledby="settings-habits" data-settings="habits">
      <h2 id="settings-habits" class="vo-section__title">
        {t('habits.settings.tracker')}
      </h2>
      <div class="vo-row">
        <div class="vo-row__text">
          <span class="vo-row__label">{t('habits.settings.tracker')}</span>
          <span class="vo-row__value">{t('habits.settings.trackerHint')}</span>
          <button type="button" class="vo-link-button vo-habit-what" aria-expanded={explain} onClick={() => setExplain(!explain)}>
            {t('habits.settings.whatIsThis')}
          </button>
          {explain && <p class="vo-habit-explain">{t('habits.settings.explain')}</p>}
        </div>
        <Switch data-switch="habits" on={settings.habits} aria-label={t('habits.settings.tracker')} onChange={(habits) => set({ habits })} />
      </div>
      {settings.habits && (
        <div class="vo-row">
          <div class="vo-row__text">
            <span class="vo-row__label">{t('habits.settings.autoSkip')}</span>
            <span class="vo-row__value">{t('habits.settings.autoSkipHint')}</span>
          </div>
          <Switch data-switch="habitAutoSkip" on={settings.habitAutoSkip} aria-label={t('habits.settings.autoSkip')} onChange={(habitAutoSkip) => set({ habitAutoSkip })} />
        </div>
      )}
    </section>
  );
}

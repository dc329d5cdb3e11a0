// The motion section of the settings: every animation at once, and each kind on its own (off while
// the master switch is off). When the system asks for reduced motion a note says animations are
// off whatever is chosen here.
import { useEffect, useState } from 'preact/hooks';

import { useApp } from '../frame/app';
import { useI18n } from '../frame/i18n';
import { SettingsGroup, SwitchRow } from '../settings/rows';
import { onSystemMotionChange, systemReducedMotion } from './appearance';
import { updatePreferences, usePreferences } from './preferences';
import './look.css';

// In settings order; the tab bar's kind does nothing in the desktop program and is not offered.
const kinds = ['screens', 'dialogs', 'settingsPop', 'taskCheck', 'taskRows', 'drag', 'progress', 'toasts', 'buttons', 'cloudFloat', 'cloudSky'] as const;
const optIn = new Set<string>(['settingsPop']);

interface Motion {
  all: boolean;
  off: string[];
  on: string[];
}

export function MotionSettings() {
  const app = useApp();
  const { t } = useI18n();
  const prefs = usePreferences();
  const [reduced, setReduced] = useState(systemReducedMotion);
  useEffect(() => onSystemMotionChange(() => setReduced(systemReducedMotion())), []);
  if (!prefs) return null;
  const motion = prefs.motion as Motion;
  const kindOn = (kind: string) => !motion.off.includes(kind) && (!optIn.has(kind) || motion.on.includes(kind));

  return (
    <div class="vo-settings__sections" data-settings-section="motion">
      <SettingsGroup name="motion" title={t('settings.sections.motion')}>
        <SwitchRow name="motion-all" label={t('motion.all')} hint={t('motion.allHint')} on={motion.all} onChange={(all) => void updatePreferences(app.bridge, { motion: { ...motion, all } })} />
        {reduced && (
          <p class="vo-notice" data-motion-reduced>
            {t('motion.systemReduced')}
          </p>
        )}
      </SettingsGroup>
      <SettingsGroup name="motion-kinds" title={t('motion.each')}>
        {kinds.map((kind) => (
          <SwitchRow
            key={kind}
            name={`motion-${kind}`}
            label={t(`motion.kinds.${kind}`)}
            hint={t(`motion.hints.${kind}`)}
            on={kindOn(kind)}
            disabled={!motion.all}
            onChange={(on) => void app.bridge.call('appearance.setMotionKind', { kind, on }).catch(() => {})}
          />
        ))}
      </SettingsGroup>
    </div>
  );
}

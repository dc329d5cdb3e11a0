// The notes rows of the settings page's features section: the cloud space on or off.
import { useEffect, useState } from 'preact/hooks';

import { useApp } from '../frame/app';
import { useI18n } from '../frame/i18n';
import { Checkbox } from '../ui/Checkbox';
import { CloudFeatureRows } from './cloud/CloudSettings';

export function NotesSettings() {
  const app = useApp();
  const { t } = useI18n();
  const [cloud, setCloud] = useState<boolean | null>(null);

  useEffect(() => {
    void app.bridge.call<Record<string, unknown>>('preferences.get').then((p) => setCloud(p.notesCloud !== false));
  }, [app.bridge]);

  const change = (on: boolean) => {
    setCloud(on);
    // Choosing it either way makes it the user's own choice.
    void app.bridge
      .call<Record<string, unknown>>('preferences.update', { patch: { notesCloud: on, notesCloudChosen: true } })
      .then((p) => setCloud(p.notesCloud !== false))
      .catch(() => setCloud(!on));
  };

  return (
    <section class="vo-section" aria-labelledby="settings-notes" data-settings-notes>
      <h2 id="settings-notes" class="vo-section__title">
        {t('notes.settingsGroup')}
      </h2>
      {cloud !== null && (
        <div class="vo-notes-setting">
          <Checkbox checked={cloud} onChange={change}>
            {t('notes.settingsCloud')}
          </Checkbox>
          <p class="vo-hint">{t('notes.settingsCloudHint')}</p>
        </div>
      )}
      {cloud && <CloudFeatureRows />}
    </section>
  );
}

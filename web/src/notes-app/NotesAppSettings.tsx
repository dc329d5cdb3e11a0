// The settings rows of notes-app mode: the switch that makes the notepad a program of its own in the
// applications menu and offers it for .txt files, and, while on, its two buttons. Shown inside the
// desktop program only.
import { useEffect, useState } from 'preact/hooks';

import type { Bridge } from '../bridge';
import { useApp } from '../frame/app';
import { Switch } from '../ui/Switch';
import { useI18n } from '../frame/i18n';
import { Button } from '../ui/Button';
import { showToast } from '../ui/toasts';
import './notes-app.css';

function notesAppHost(b: Bridge) {
  return {
    enabled: () => b.call<boolean>('notes_app_enabled'),
    set: (enabled: boolean) => b.call<boolean>('set_notes_app', { enabled }),
    openNotepad: () => b.call<null>('open_notes_app'),
    chooseForText: () => b.call<null>('open_text_defaults'),
  };
}

export function NotesAppSettings() {
  const app = useApp();
  const { t } = useI18n();
  const host = notesAppHost(app.bridge);
  const [enabled, setEnabled] = useState<boolean | null>(null);
  const [busy, setBusy] = useState(false);

  useEffect(() => {
    host.enabled().then(setEnabled, () => setEnabled(false));
  }, [app.bridge]);

  const change = async (next: boolean) => {
    setBusy(true);
    try {
      setEnabled(await host.set(next));
    } catch {
      // The switch shows what the program has now.
      setEnabled(await host.enabled().catch(() => false));
      showToast(t('errors.generic'), 'danger');
    } finally {
      setBusy(false);
    }
  };
  const run = (action: () => Promise<null>) => action().catch(() => showToast(t('errors.generic'), 'danger'));

  return (
    <section class="vo-section" aria-label={t('settings.notesApp')} data-notes-app>
      <div class="vo-row">
        <div class="vo-row__text">
          <span class="vo-row__label" id="settings-notes-app">
            {t('settings.notesApp')}
          </span>
          <span class="vo-row__value">{t('settings.notesAppHint')}</span>
        </div>
        {enabled !== null && (
          <Switch
            on={enabled}
            aria-labelledby="settings-notes-app"
            busy={busy}
            data-notes-app-switch
            onChange={(next) => void change(next)}
          />
        )}
      </div>
      {enabled && (
        <div class="vo-row vo-notes-app__more">
          <p class="vo-row__value vo-notes-app__hint">{t('settings.notesAppTextHint')}</p>
          <div class="vo-notes-app__actions">
            <Button variant="secondary" onClick={() => run(host.openNotepad)} data-open-notepad>
              {t('settings.notesAppOpen')}
            </Button>
            <Button variant="secondary" onClick={() => run(host.chooseForText)} data-choose-for-text>
              {t('settings.notesAppText')}
            </Button>
          </div>
        </div>
      )}
    </section>
  );
}

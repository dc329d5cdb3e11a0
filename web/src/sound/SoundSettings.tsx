// The sound rows of the settings' notifications section: the completion sound switch, and for the
// completion and the reminder sound a row of choices (each previewed when picked) with an upload of
// one's own file. A slot's rows are dimmed and disabled while its switch is off.
import { useEffect, useRef, useState } from 'preact/hooks';

import { useApp } from '../frame/app';
import { useI18n } from '../frame/i18n';
import { RemindersSwitch } from '../reminders/RemindersSwitch';
import { Switch } from '../ui/Switch';
import { showToast } from '../ui/toasts';
import { soundChoices, sound, soundPreferencesOf } from './sound';
import type { SoundChoice, SoundPreferences, SoundSlot } from './sound';
import './sound.css';

export function SoundSettings() {
  const app = useApp();
  const { t } = useI18n();
  const [prefs, setPrefs] = useState<(SoundPreferences & { reminders: boolean }) | null>(null);

  useEffect(() => {
    let current = true;
    app.bridge.call<Record<string, unknown>>('preferences.get').then(
      (p) => current && setPrefs({ ...soundPreferencesOf(p), reminders: p?.reminders !== false }),
      () => {},
    );
    return () => {
      current = false;
    };
  }, []);
  if (!prefs) return null;

  const update = async (patch: Partial<SoundPreferences & { reminders: boolean }>) => {
    const next = { ...prefs, ...patch };
    setPrefs(next);
    sound.setPreferences(next);
    try {
      const stored = await app.bridge.call<Record<string, unknown>>('preferences.update', { patch });
      sound.setPreferences(soundPreferencesOf(stored));
    } catch {
      // kept in memory for this session
    }
  };

  return (
    <section class="vo-section" aria-label={t('settings.sections.notifications')}>
      <div class="vo-rows">
        <div class="vo-row">
          <div class="vo-row__text">
            <span class="vo-row__label" id="settings-sound">
              {t('settings.sound')}
            </span>
            <span class="vo-row__value">{t('settings.soundHint')}</span>
          </div>
          <Switch
            on={prefs.sound}
            aria-labelledby="settings-sound"
            data-sound-switch
            onChange={(on) => {
              void update({ sound: on }).then(() => {
                if (on) void sound.playCompletionCue().catch(() => {});
              });
            }}
          />
        </div>
        <SoundChoiceRow
          slot="complete"
          title={t('settings.completeSound')}
          hint={t('settings.completeSoundHint')}
          choice={prefs.completeSound}
          enabled={prefs.sound}
          onChoose={(choice) => update({ completeSound: choice }).then(() => void sound.playCompletionCue().catch(() => {}))}
        />
        <RemindersSwitch on={prefs.reminders} onChange={(on) => update({ reminders: on })} />
        <SoundChoiceRow
          slot="reminder"
          title={t('settings.reminderSound')}
          hint={t('settings.reminderSoundHint')}
          choice={prefs.reminderSound}
          enabled={prefs.reminders}
          onChoose={(choice) => update({ reminderSound: choice }).then(() => sound.playReminderSound(choice))}
        />
      </div>
    </section>
  );
}

function SoundChoiceRow({ slot, title, hint, choice, enabled, onChoose }: {
  slot: SoundSlot;
  title: string;
  hint: string;
  choice: SoundChoice;
  enabled: boolean;
  onChoose(choice: SoundChoice): Promise<void>;
}) {
  const { t } = useI18n();
  const input = useRef<HTMLInputElement>(null);
  const [name, setName] = useState<string | null>(sound.customSoundName(slot));
  const [busy, setBusy] = useState(false);
  useEffect(() => {
    let current = true;
    void sound.ready().then(() => current && setName(sound.customSoundName(slot)));
    return () => {
      current = false;
    };
  }, []);
  const id = `settings-${slot}-sound`;
  const label = (c: SoundChoice) => (slot === 'complete' && c === 'default' ? t('settings.completeSoundDefault') : t(`settings.reminderSounds.${c}`));

  const upload = async (file: File) => {
    setBusy(true);
    const error = await sound.storeCustomSound(file, slot).catch(() => 'not_audio' as const);
    setBusy(false);
    if (error) {
      showToast(t(`settings.reminderSoundError.${error}`), 'danger');
      return;
    }
    setName(sound.customSoundName(slot));
    await onChoose('custom');
  };

  return (
    <div class={`vo-row vo-sound-row${enabled ? '' : ' is-off'}`} data-sound-slot={slot} aria-disabled={!enabled}>
      <div class="vo-row__text">
        <span class="vo-row__label" id={id}>
          {title}
        </span>
        <span class="vo-row__value">{hint}</span>
        <div class="vo-sound-row__chips" role="radiogroup" aria-labelledby={id}>
          {soundChoices.map((c) => (
            <button
              key={c}
              type="button"
              role="radio"
              aria-checked={c === choice}
              class={`vo-sound-chip${c === choice ? ' is-current' : ''}`}
              disabled={!enabled}
              data-sound={c}
              onClick={() => {
                if (c === 'custom' && !sound.customSoundUrl(slot)) input.current?.click();
                else void onChoose(c);
              }}
            >
              {label(c)}
            </button>
          ))}
        </div>
        <div class="vo-sound-row__upload">
          <button type="button" class="vo-button vo-button--ghost vo-button--small" disabled={!enabled || busy} onClick={() => input.current?.click()} data-sound-upload>
            {t(name ? 'settings.reminderSoundReplace' : 'settings.reminderSoundUpload')}
          </button>
          {name && (
            <span class="vo-sound-row__name" data-sound-name>
              {name}
            </span>
          )}
          <span class="vo-sound-row__limit">{t('settings.reminderSoundLimit')}</span>
          <input
            ref={input}
            type="file"
            accept="audio/*"
            hidden
            onChange={(e) => {
              const el = e.currentTarget as HTMLInputElement;
              const file = el.files?.[0];
              el.value = '';
              if (file) void upload(file);
            }}
          />
        </div>
      </div>
    </div>
  );
}

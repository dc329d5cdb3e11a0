// The appearance section of the settings: the scheme, the language, the layout switches, the app
// icon (inside the desktop program), the base palette, the accent with pearl and a custom colour,
// the task mark, density, corners and font, and sending this look to the account's other devices.
// A second tab holds the notes cloud's own look when that part of the app provides it.
import type { ComponentType } from 'preact';
import { useEffect, useRef, useState } from 'preact/hooks';

import { commands } from '../bridge';
import { useApp } from '../frame/app';
import { useI18n } from '../frame/i18n';
import type { Locale } from '../frame/i18n';
import { Button } from '../ui/Button';
import { Icon } from '../ui/Icon';
import { showToast } from '../ui/toasts';
import { Choices, SettingRow, SettingsGroup, Switch, SwitchRow } from '../settings/rows';
import { updatePreferences, usePreferences } from './preferences';
import type { Preferences } from './preferences';
import './look.css';

interface Pickers {
  bases: { name: string; canvas: string; surface: string; border: string }[];
  accents: { name: string; solid: string; onSolid: string }[];
}

const languages: { locale: Locale; name: string }[] = [
  { locale: 'ru', name: 'Русский' },
  { locale: 'en', name: 'English' },
];
const appIcons = ['default', 'dark', 'light', 'pearl', 'ocean', 'sunset'] as const;
const checkShapes = ['square', 'circle', 'cross', 'diamond', 'dot'] as const;
const densities = ['compact', 'comfortable', 'spacious'] as const;
const radii = ['sharp', 'normal', 'round'] as const;
const fonts = ['inter', 'system', 'serif', 'mono'] as const;
const customPreset = '#3A7BFF';

const isHex = (v: unknown): v is string => typeof v === 'string' && /^#[0-9a-f]{6}$/i.test(v);

// The scheme the document shows now, for the pickers' previews.
function useShownScheme(): 'light' | 'dark' {
  const read = () => (document.documentElement.dataset.theme === 'dark' ? 'dark' : 'light');
  const [scheme, setScheme] = useState<'light' | 'dark'>(read);
  useEffect(() => {
    const watcher = new MutationObserver(() => setScheme(read()));
    watcher.observe(document.documentElement, { attributes: true, attributeFilter: ['data-theme'] });
    return () => watcher.disconnect();
  }, []);
  return scheme;
}

export function AppearanceSettings({ cloud: Cloud }: { cloud?: ComponentType }) {
  const { t } = useI18n();
  const [tab, setTab] = useState<'general' | 'cloud'>('general');
  if (!Cloud) return <GeneralLook />;
  return (
    <div class="vo-settings__sections">
      <div class="vo-tabs vo-look-tabs" role="tablist" aria-label={t('settings.lookGroupsLabel')}>
        {(['general', 'cloud'] as const).map((id) => (
          <button key={id} type="button" role="tab" aria-selected={tab === id} class={`vo-tabs__tab${tab === id ? ' is-current' : ''}`} onClick={() => setTab(id)}>
            {t(`settings.lookGroups.${id}`)}
          </button>
        ))}
      </div>
      {tab === 'general' ? <GeneralLook /> : <Cloud />}
    </div>
  );
}

function GeneralLook() {
  const app = useApp();
  const { t, locale } = useI18n();
  const prefs = usePreferences();
  const scheme = useShownScheme();
  const [pickers, setPickers] = useState<Pickers | null>(null);
  const [sending, setSending] = useState(false);

  useEffect(() => {
    let current = true;
    app.bridge.call<Pickers>('appearance.pickers', { dark: scheme === 'dark' }).then((p) => current && setPickers(p), () => {});
    return () => {
      current = false;
    };
  }, [scheme]);

  if (!prefs) return null;
  const set = (patch: Preferences) => void updatePreferences(app.bridge, patch);
  const call = (name: string, args: Record<string, unknown>) => void app.bridge.call(name, args).catch(() => {});

  const chooseLocale = (next: Locale) => {
    if (next === locale) return;
    app.locale.set(next);
    // The engine keeps the choice and sends it to the account.
    app.engine.setLocale(next).catch(() => {});
  };
  const chooseIcon = (name: string) => {
    set({ appIcon: name });
    commands(app.bridge).setAppIcon(name).catch(() => {});
  };
  const sync = async () => {
    setSending(true);
    try {
      await app.bridge.call('appearance.push');
      showToast(t('settings.syncAppearanceDone'), 'success');
    } catch {
      showToast(t('settings.syncAppearanceFailed'), 'danger');
    } finally {
      setSending(false);
    }
  };

  const pearl = Array.isArray(prefs.pearl) ? (prefs.pearl as string[]) : [];
  const pearlOn = pearl.length >= 2;
  const picked = (value: string) => (pearlOn ? pearl.some((p) => p.toLowerCase() === value.toLowerCase()) : prefs.accent === value);
  const custom = pearlOn ? pearl.find(isHex) : isHex(prefs.accent) ? prefs.accent : undefined;

  return (
    <div class="vo-settings__sections" data-look="general">
      <SettingsGroup name="scheme" title={t('mobile.appearance')}>
        <Choices
          name="scheme"
          label={t('mobile.appearance')}
          value={String(prefs.scheme)}
          onChange={(v) => set({ scheme: v })}
          options={[
            { value: 'system', label: t('settings.system'), preview: <SchemeIcon kind="system" /> },
            { value: 'light', label: t('settings.light'), preview: <SchemeIcon kind="light" /> },
            { value: 'dark', label: t('settings.dark'), preview: <SchemeIcon kind="dark" /> },
          ]}
        />
      </SettingsGroup>

      <SettingsGroup name="language" title={t('settings.language')}>
        <Choices name="language" label={t('settings.language')} value={locale} onChange={chooseLocale} options={languages.map((l) => ({ value: l.locale, label: l.name }))} />
      </SettingsGroup>

      <SettingsGroup name="layout" title={t('settings.layoutGroup')}>
        <SwitchRow name="projectBlocks" label={t('settings.projectBlocks')} hint={t('settings.projectBlocksHint')} on={prefs.projectBlocks === true} onChange={(v) => set({ projectBlocks: v })} />
        <SwitchRow name="sidebarIcons" label={t('settings.sidebarIcons')} hint={t('settings.sidebarIconsHint')} on={prefs.sidebarIcons === true} onChange={(v) => set({ sidebarIcons: v })} />
        {prefs.sidebarIcons === true && (
          <SwitchRow name="sidebarIconsBig" label={t('settings.sidebarIconsBig')} hint={t('settings.sidebarIconsBigHint')} on={prefs.sidebarIconsBig === true} onChange={(v) => set({ sidebarIconsBig: v })} />
        )}
      </SettingsGroup>

      {app.insideHost && (
        <SettingsGroup name="appIcon" title={t('settings.appIcon')}>
          <p class="vo-look-hint">{t('settings.appIconHintDesktop')}</p>
          <div class="vo-app-icons" role="radiogroup" aria-label={t('settings.appIcon')}>
            {appIcons.map((name) => (
              <button key={name} type="button" role="radio" aria-checked={prefs.appIcon === name} class={`vo-app-icons__item${prefs.appIcon === name ? ' is-current' : ''}`} data-app-icon={name} onClick={() => chooseIcon(name)}>
                <img src={`/app-icons/${name}.svg`} width={56} height={56} alt="" />
                <span>{t(`settings.appIcons.${name}`)}</span>
              </button>
            ))}
          </div>
        </SettingsGroup>
      )}

      <SettingsGroup name="accent" title={t('settings.accent')}>
        <div class="vo-look-block">
          <div class="vo-row__text">
            <span class="vo-row__label">{t('settings.base')}</span>
            <span class="vo-row__value">{t('settings.baseHint')}</span>
          </div>
          <div class="vo-bases" role="radiogroup" aria-label={t('settings.base')}>
            {pickers?.bases.map((b) => (
              <button key={b.name} type="button" role="radio" aria-checked={prefs.base === b.name} class={`vo-bases__item${prefs.base === b.name ? ' is-current' : ''}`} data-base={b.name} onClick={() => set({ base: b.name })}>
                <span class="vo-bases__preview" style={{ background: b.canvas, borderColor: b.border }}>
                  <span class="vo-bases__card" style={{ background: b.surface, borderColor: b.border }} />
                </span>
                <span>{t(`settings.bases.${b.name}`)}</span>
              </button>
            ))}
          </div>
        </div>
        <SettingRow label={t('settings.pearl')} hint={t('settings.pearlHint')}>
          <Switch name="pearl" label={t('settings.pearl')} on={pearlOn} onChange={(on) => call('appearance.setPearl', { on })} />
        </SettingRow>
        <div class="vo-look-block">
          <div class="vo-accents" role="group" aria-label={t('settings.accent')}>
            {pickers?.accents.map((a) => (
              <button
                key={a.name}
                type="button"
                aria-pressed={picked(a.name)}
                title={t(`colors.${a.name}`)}
                aria-label={t(`colors.${a.name}`)}
                class={`vo-accent-swatch${picked(a.name) ? ' is-current' : ''}${a.name === 'white' ? ' is-white' : ''}`}
                data-accent={a.name}
                style={{ background: a.solid, color: a.onSolid }}
                onClick={() => call('appearance.pickAccent', { value: a.name })}
              >
                {picked(a.name) && <Icon name="check" size={16} />}
              </button>
            ))}
            <CustomColour value={custom} onPick={(value) => call('appearance.pickAccent', { value })} />
          </div>
          {pearlOn && <div class="vo-pearl-preview" data-pearl-preview style={{ background: 'var(--vo-accent-gradient)' }} />}
        </div>
      </SettingsGroup>

      <SettingsGroup name="look" title={t('settings.look.title')}>
        <div class="vo-look-block">
          <span class="vo-row__label">{t('settings.look.check')}</span>
          <Choices
            name="checkShape"
            label={t('settings.look.check')}
            value={String(prefs.checkShape)}
            onChange={(v) => set({ checkShape: v })}
            options={checkShapes.map((s) => ({ value: s, label: t(`settings.look.checks.${s}`), preview: <span class="vo-check-preview" data-shape={s} /> }))}
          />
        </div>
        <div class="vo-look-block">
          <span class="vo-row__label">{t('settings.look.density')}</span>
          <Choices name="density" label={t('settings.look.density')} value={String(prefs.density)} onChange={(v) => set({ density: v })} options={densities.map((d) => ({ value: d, label: t(`settings.look.densities.${d}`) }))} />
        </div>
        <div class="vo-look-block">
          <span class="vo-row__label">{t('settings.look.radius')}</span>
          <Choices name="radius" label={t('settings.look.radius')} value={String(prefs.radius)} onChange={(v) => set({ radius: v })} options={radii.map((r) => ({ value: r, label: t(`settings.look.radii.${r}`) }))} />
        </div>
        <div class="vo-look-block">
          <span class="vo-row__label">{t('settings.look.font')}</span>
          <Choices name="font" label={t('settings.look.font')} value={String(prefs.font)} onChange={(v) => set({ font: v })} options={fonts.map((f) => ({ value: f, label: t(`settings.look.fonts.${f}`) }))} />
        </div>
      </SettingsGroup>

      <SettingsGroup name="sync" title={t('settings.syncAppearance')}>
        <SettingRow label={t('settings.syncAppearance')} hint={t('settings.syncAppearanceHint')}>
          <Button busy={sending} onClick={sync} data-sync-appearance>
            <Icon name="sync" size={16} />
            {t('settings.syncAppearance')}
          </Button>
        </SettingRow>
      </SettingsGroup>
    </div>
  );
}

// The custom colour: the system picker, preset to a blue until a colour is chosen.
function CustomColour({ value, onPick }: { value: string | undefined; onPick(value: string): void }) {
  const { t } = useI18n();
  const input = useRef<HTMLInputElement>(null);
  return (
    <label class={`vo-custom-colour${value ? ' is-current' : ''}`} data-custom-colour>
      <span class="vo-accent-swatch vo-accent-swatch--custom" style={value ? { background: value } : undefined} aria-hidden="true" />
      <span>{value ? value.toUpperCase() : t('settings.customColor')}</span>
      <input
        ref={input}
        type="color"
        class="vo-visually-hidden"
        value={value ?? customPreset}
        aria-label={t('settings.customColor')}
        onChange={(e) => onPick((e.currentTarget as HTMLInputElement).value)}
      />
    </label>
  );
}

function SchemeIcon({ kind }: { kind: 'system' | 'light' | 'dark' }) {
  return (
    <svg class="vo-scheme-icon" width="20" height="20" viewBox="0 0 24 24" aria-hidden="true" fill="none" stroke="currentColor" stroke-width="1.8" stroke-linecap="round">
      {kind === 'light' && (
        <>
          <circle cx="12" cy="12" r="4" />
          <path d="M12 3v2M12 19v2M3 12h2M19 12h2M5.6 5.6l1.4 1.4M17 17l1.4 1.4M5.6 18.4L7 17M17 7l1.4-1.4" />
        </>
      )}
      {kind === 'dark' && <path d="M19.5 14.5A8 8 0 0 1 9.5 4.5a8 8 0 1 0 10 10z" />}
      {kind === 'system' && (
        <>
          <rect x="3" y="4.5" width="18" height="12" rx="2" />
          <path d="M8.5 20h7M12 16.5V20" />
        </>
      )}
    </svg>
  );
}

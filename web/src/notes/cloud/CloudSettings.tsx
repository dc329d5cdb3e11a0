// The cloud's rows of the settings page: its design (the appearance section's cloud tab) and its
// switches among the features (live background, outline and glow, floating).
import { useI18n } from '../../frame/i18n';
import { useApp } from '../../frame/app';
import { updatePreferences, usePreferences } from '../../look/preferences';
import type { Preferences } from '../../look/preferences';
import { Choices, SettingRow, SettingsGroup, SwitchRow } from '../../settings/rows';
import { showToast } from '../../ui/toasts';
import type { CloudLook } from './api';
import { clearBackdrop, saveBackdrop, useCloudBackdrop } from './backdrop';
import type { LinkStyle } from './geometry';
import { linkPath, linkStroke, linkStyles } from './geometry';
import './cloud.css';

type NumberField = 'cardWidth' | 'cardRadius' | 'titleSize' | 'textSize' | 'previewLines' | 'linkWidth' | 'linkOpacity' | 'nodeSize' | 'floatSpeed' | 'floatRange';
type ColourField = 'background' | 'cardColor' | 'titleColor' | 'textColor' | 'linkColor' | 'nodeColor';

const ranges: Record<NumberField, [number, number, number, number]> = {
  cardWidth: [160, 360, 10, 220],
  cardRadius: [0, 28, 2, 12],
  titleSize: [11, 22, 1, 14],
  textSize: [10, 18, 1, 12],
  previewLines: [0, 8, 1, 3],
  linkWidth: [1, 6, 0.5, 2],
  linkOpacity: [20, 100, 5, 55],
  nodeSize: [4, 24, 1, 8],
  floatSpeed: [25, 300, 25, 100],
  floatRange: [2, 40, 2, 10],
};

interface Motion {
  all: boolean;
  off: string[];
  on: string[];
}

function lookOf(prefs: Preferences): CloudLook {
  return prefs.cloudLook as CloudLook;
}

function numberOf(look: CloudLook, field: NumberField): number {
  const v = look[field] as number | null;
  return typeof v === 'number' ? v : ranges[field][3];
}

function Slider({ field, look, onChange }: { field: NumberField; look: CloudLook; onChange(field: NumberField, value: number): void }) {
  const { t } = useI18n();
  const [min, max, step] = ranges[field];
  const value = numberOf(look, field);
  return (
    <SettingRow label={t(`notes.cloudLook.${field}`)} hint={String(value)}>
      <input type="range" class="vo-cloud-settings__slider" min={min} max={max} step={step} value={value} aria-label={t(`notes.cloudLook.${field}`)} data-cloud-slider={field} onInput={(e) => onChange(field, Number((e.currentTarget as HTMLInputElement).value))} />
    </SettingRow>
  );
}

function Colour({ field, look, onChange }: { field: ColourField; look: CloudLook; onChange(field: ColourField, value: string): void }) {
  const { t } = useI18n();
  const value = look[field];
  return (
    <SettingRow label={t(`notes.cloudLook.${field}`)} hint={value || t('notes.cloudLook.colorDefault')}>
      <span class="vo-cloud-settings__colour">
        <input type="color" value={value || '#888888'} aria-label={t(`notes.cloudLook.${field}`)} data-cloud-colour={field} onChange={(e) => onChange(field, (e.currentTarget as HTMLInputElement).value.toLowerCase())} />
        {value && (
          <button type="button" class="vo-cloud-settings__reset" onClick={() => onChange(field, '')}>
            {t('notes.cloudLook.colorReset')}
          </button>
        )}
      </span>
    </SettingRow>
  );
}

function StylePreview({ style }: { style: LinkStyle }) {
  const s = linkStroke(style, ['5 4', '0.1 5']);
  return (
    <svg class="vo-cloud-settings__style" viewBox="0 0 64 28" width="64" height="28" aria-hidden="true">
      <path d={linkPath(style, { x: 8, y: 4 }, { x: 56, y: 24 })} fill="none" stroke="currentColor" stroke-width="2" stroke-dasharray={s.dash} stroke-linecap={s.cap} />
    </svg>
  );
}

// The appearance section's cloud tab.
export function CloudLookSettings() {
  const app = useApp();
  const { t } = useI18n();
  const prefs = usePreferences();
  const backdrop = useCloudBackdrop();
  if (!prefs) return null;
  if (prefs.notesCloud === false) {
    return (
      <p class="vo-notice" data-cloud-settings-off>
        {t('notes.cloudLook.off')}
      </p>
    );
  }
  const look = lookOf(prefs);
  const graph = look.view === 'graph';
  const set = (patch: Partial<CloudLook>) => void updatePreferences(app.bridge, { cloudLook: { ...look, ...patch } });
  const setNumber = (field: NumberField, value: number) => set({ [field]: value } as Partial<CloudLook>);
  const setColour = (field: ColourField, value: string) => set({ [field]: value } as Partial<CloudLook>);
  const motion = prefs.motion as Motion;
  const floating = !motion.off.includes('cloudFloat');

  const pick = async (e: Event) => {
    const input = e.currentTarget as HTMLInputElement;
    const file = input.files?.[0];
    input.value = '';
    if (!file) return;
    const result = await saveBackdrop(file);
    if (result === 'tooBig') showToast(t('notes.cloudBackdropTooBig'), 'danger');
    if (result === 'failed') showToast(t('notes.cloudBackdropFailed'), 'danger');
  };

  return (
    <div class="vo-settings__sections vo-cloud-settings" data-cloud-settings>
      <SettingsGroup name="cloud-view" title={t('notes.cloudLook.view')}>
        <Choices
          name="cloud-view"
          label={t('notes.cloudLook.view')}
          value={look.view}
          options={(['cards', 'graph'] as const).map((v) => ({ value: v, label: t(`notes.cloudLook.views.${v}`), preview: <span class={`vo-cloud-settings__view is-${v}`} aria-hidden="true" /> }))}
          onChange={(view) => set({ view })}
        />
        <p class="vo-hint">{t('notes.cloudLook.viewHint')}</p>
        {graph && <SwitchRow name="cloud-labels" label={t('notes.cloudLook.labels')} hint={t('notes.cloudLook.labelsHint')} on={look.labels} onChange={(labels) => set({ labels })} />}
        <SwitchRow name="cloud-lines" label={t('notes.cloudLook.lines')} hint={t('notes.cloudLook.linesHint')} on={look.lines} onChange={(lines) => set({ lines })} />
        <SwitchRow name="cloud-wiki" label={t('notes.cloudLook.wikiLinks')} hint={t('notes.cloudLook.wikiLinksHint')} on={look.wikiLinks} onChange={(wikiLinks) => set({ wikiLinks })} />
      </SettingsGroup>
      <SettingsGroup name="cloud-colours" title={t('notes.cloudLook.colors')}>
        {(['background', 'titleColor', 'linkColor', ...(graph ? ['nodeColor'] : ['cardColor', 'textColor'])] as ColourField[]).map((f) => (
          <Colour key={f} field={f} look={look} onChange={setColour} />
        ))}
      </SettingsGroup>
      <SettingsGroup name="cloud-sizes" title={t('notes.cloudLook.sizes')}>
        {((graph ? ['nodeSize', 'titleSize'] : ['cardWidth', 'cardRadius', 'titleSize', 'textSize', 'previewLines']) as NumberField[]).concat(['linkWidth', 'linkOpacity']).map((f) => (
          <Slider key={f} field={f} look={look} onChange={setNumber} />
        ))}
      </SettingsGroup>
      <SettingsGroup name="cloud-font" title={t('notes.cloudLook.font')}>
        <Choices name="cloud-font" label={t('notes.cloudLook.font')} value={look.font} options={(['app', 'inter', 'system', 'serif', 'mono'] as const).map((f) => ({ value: f, label: t(`notes.cloudLook.fonts.${f}`) }))} onChange={(font) => set({ font })} />
      </SettingsGroup>
      <SettingsGroup name="cloud-space" title={t('notes.spaceCloud')}>
        <SettingRow label={t('notes.linkStyle')} hint={t('notes.linkStyleHint')} />
        <Choices
          name="cloud-link-style"
          label={t('notes.linkStyle')}
          value={(prefs.cloudLinkStyle as LinkStyle) ?? 'curveDashed'}
          options={linkStyles.map((s) => ({ value: s, label: t(`notes.linkStyles.${s}`), preview: <StylePreview style={s} /> }))}
          onChange={(cloudLinkStyle) => void updatePreferences(app.bridge, { cloudLinkStyle })}
        />
        <CloudSwitches prefs={prefs} />
        {floating && (
          <>
            <Slider field="floatSpeed" look={look} onChange={setNumber} />
            <Slider field="floatRange" look={look} onChange={setNumber} />
          </>
        )}
        <SettingRow label={t('notes.cloudBackdrop')} hint={t('notes.cloudBackdropHint')}>
          <span class="vo-cloud-settings__colour">
            <label class="vo-button vo-button--ghost vo-cloud-settings__pick">
              {t('notes.cloudBackdropPick')}
              <input type="file" class="vo-visually-hidden" accept="image/*,image/gif,video/*,video/mp4,video/webm" data-cloud-backdrop-pick onChange={(e) => void pick(e)} />
            </label>
            {backdrop && (
              <button type="button" class="vo-cloud-settings__reset" data-cloud-backdrop-clear onClick={() => void clearBackdrop()}>
                {t('notes.cloudBackdropClear')}
              </button>
            )}
          </span>
        </SettingRow>
      </SettingsGroup>
      <div>
        <button type="button" class="vo-button vo-button--ghost" data-cloud-look-reset onClick={() => void updatePreferences(app.bridge, { cloudLook: {} })}>
          {t('notes.cloudLook.reset')}
        </button>
      </div>
    </div>
  );
}

// Live background, outline and glow, and floating: shown with the cloud's own design and among the
// features beside the cloud switch.
export function CloudSwitches({ prefs }: { prefs: Preferences }) {
  const app = useApp();
  const { t } = useI18n();
  const motion = prefs.motion as Motion;
  const floating = !motion.off.includes('cloudFloat');
  const setFloating = (on: boolean) => {
    const off = on ? motion.off.filter((k) => k !== 'cloudFloat') : [...motion.off, 'cloudFloat'];
    void updatePreferences(app.bridge, { motion: { ...motion, off } });
  };
  return (
    <>
      <SwitchRow name="cloud-space" label={t('notes.cloudSpaceSetting')} hint={t('notes.cloudSpaceSettingHint')} on={prefs.cloudSpace !== false} onChange={(cloudSpace) => void updatePreferences(app.bridge, { cloudSpace })} />
      <SwitchRow name="cloud-glow" label={t('notes.cloudGlowSetting')} hint={t('notes.cloudGlowSettingHint')} on={prefs.cloudGlow === true} onChange={(cloudGlow) => void updatePreferences(app.bridge, { cloudGlow })} />
      <SwitchRow name="cloud-float" label={t('motion.kinds.cloudFloat')} hint={t('motion.hints.cloudFloat')} on={floating} onChange={setFloating} />
    </>
  );
}

// The cloud's switches among the features, while the cloud is on.
export function CloudFeatureRows() {
  const prefs = usePreferences();
  if (!prefs || prefs.notesCloud === false) return null;
  return (
    <div class="vo-rows" data-cloud-features>
      <CloudSwitches prefs={prefs} />
    </div>
  );
}

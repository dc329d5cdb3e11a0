// Creating a project: its name and one of the twelve colours. The new project opens at once.
import { useState } from 'preact/hooks';

import { useI18n } from '../../frame/i18n';
import { navigate } from '../../frame/router';
import { Button } from '../../ui/Button';
import { Dialog } from '../../ui/Dialog';
import { Field } from '../../ui/Field';
import { colorVar, projectColors } from '../api';
import { useTaskCalls } from '../live';

export function NewProjectDialog({ onClose }: { onClose(): void }) {
  const { t } = useI18n();
  const calls = useTaskCalls();
  const [name, setName] = useState('');
  const [color, setColor] = useState<string>('ocean');
  const [busy, setBusy] = useState(false);
  const create = async () => {
    const trimmed = name.trim();
    if (!trimmed || busy) return;
    setBusy(true);
    const made = await calls.createProject(trimmed, color).catch(() => null);
    setBusy(false);
    if (!made) return;
    onClose();
    navigate(`/projects/${encodeURIComponent(made.id)}`);
  };
  return (
    <Dialog title={t('project.new')} onClose={onClose}>
      <form
        class="vo-form"
        onSubmit={(e) => {
          e.preventDefault();
          void create();
        }}
      >
        <Field label={t('project.name')} value={name} onValue={setName} maxLength={200} data-autofocus />
        <fieldset class="vo-swatches">
          <legend class="vo-field__label">{t('project.color')}</legend>
          {projectColors.map((c) => (
            <button
              key={c}
              type="button"
              class={`vo-swatch${color === c ? ' is-current' : ''}`}
              style={{ background: colorVar(c) }}
              aria-pressed={color === c}
              aria-label={t(`colors.${c}`)}
              title={t(`colors.${c}`)}
              onClick={() => setColor(c)}
            />
          ))}
        </fieldset>
        <div class="vo-form__actions">
          <Button variant="ghost" onClick={onClose}>
            {t('settings.cancel')}
          </Button>
          <Button variant="primary" type="submit" busy={busy} disabled={!name.trim()}>
            {t('project.create')}
          </Button>
        </div>
      </form>
    </Dialog>
  );
}

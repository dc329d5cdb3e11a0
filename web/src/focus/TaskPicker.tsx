// The timer's task picker: a button that opens a panel with a search field and the tasks the engine
// offers (today's first). Up and Down move through the list, Enter or a click attaches the task, Esc
// or a press outside closes the panel.
import { useState } from 'preact/hooks';

import { useI18n } from '../frame/i18n';
import { Popover } from '../tasks/panel/Popover';
import { useLive } from '../tasks/live';
import { Button } from '../ui/Button';
import type { Candidates } from './api';

export function TaskPicker({ attached, onChoose }: { attached: string | null; onChoose(taskId: string): void }) {
  const { t } = useI18n();
  const [open, setOpen] = useState(false);
  return (
    <div class="vo-timer__picker">
      <Button variant="secondary" onClick={() => setOpen(!open)} aria-expanded={open} data-pick-task>
        {t(attached ? 'focus.otherTask' : 'focus.chooseTask')}
      </Button>
      {open && (
        <Popover label={t('focus.chooseTask')} onClose={() => setOpen(false)} width={380} align="end">
          <PickerList
            exclude={attached}
            onChoose={(id) => {
              setOpen(false);
              onChoose(id);
            }}
          />
        </Popover>
      )}
    </div>
  );
}

function PickerList({ exclude, onChoose }: { exclude: string | null; onChoose(taskId: string): void }) {
  const { t } = useI18n();
  const [query, setQuery] = useState('');
  const [active, setActive] = useState(0);
  const list = useLive<Candidates>('focus.candidates', { query, exclude });
  const rows = list?.rows ?? [];
  const at = Math.min(active, Math.max(0, rows.length - 1));
  return (
    <div class="vo-picker" data-task-picker>
      <input
        class="vo-input vo-picker__search"
        type="search"
        placeholder={t('focus.findTask')}
        aria-label={t('focus.findTask')}
        value={query}
        data-autofocus
        spellcheck={false}
        onInput={(e) => {
          setQuery((e.currentTarget as HTMLInputElement).value);
          setActive(0);
        }}
        onKeyDown={(e) => {
          if (e.key === 'ArrowDown' || e.key === 'ArrowUp') {
            e.preventDefault();
            if (rows.length) setActive((at + (e.key === 'ArrowDown' ? 1 : rows.length - 1)) % rows.length);
          } else if (e.key === 'Enter' && rows[at]) {
            e.preventDefault();
            onChoose(rows[at].id);
          }
        }}
      />
      {list && rows.length === 0 ? (
        <p class="vo-picker__empty">{list.empty}</p>
      ) : (
        <ul class="vo-picker__list" role="listbox" aria-label={t('focus.chooseTask')}>
          {rows.map((row, i) => (
            <li key={row.id} role="option" aria-selected={i === at}>
              <button
                type="button"
                class={`vo-picker__row${i === at ? ' is-active' : ''}`}
                data-candidate={row.id}
                onMouseEnter={() => setActive(i)}
                onClick={() => onChoose(row.id)}
              >
                <span class="vo-picker__title">{row.title}</span>
                {row.date && <span class={`vo-picker__date${row.overdue ? ' is-overdue' : ''}`}>{row.date}</span>}
              </button>
            </li>
          ))}
        </ul>
      )}
    </div>
  );
}

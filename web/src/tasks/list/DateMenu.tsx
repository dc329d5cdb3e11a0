// Moving picked tasks to a date: today, tomorrow, the weekend, next week, a date of the calendar,
// or no date.
import { useState } from 'preact/hooks';

import { useApp } from '../../frame/app';
import { useI18n } from '../../frame/i18n';
import { useStore } from '../../frame/store';
import { Menu } from '../../ui/Menu';
import { addDays } from './page';

// Weekday of a date, Monday 1 … Sunday 7.
function weekday(date: string): number {
  const [y, m, d] = date.split('-').map(Number);
  return ((new Date(Date.UTC(y, m - 1, d)).getUTCDay() + 6) % 7) + 1;
}

// The next Saturday strictly after `today`, and the next Monday strictly after it.
export function weekendAfter(today: string): string {
  const w = weekday(today);
  return addDays(today, w < 6 ? 6 - w : 13 - w);
}

export function nextWeekAfter(today: string): string {
  return addDays(today, 8 - weekday(today));
}

interface Props {
  x: number;
  y: number;
  onClose(): void;
  onPick(date: string | null): void;
}

export function DateMenu({ x, y, onClose, onPick }: Props) {
  const { t } = useI18n();
  const app = useApp();
  const today = useStore(app.today).today;
  const [custom, setCustom] = useState('');
  return (
    <Menu
      x={x}
      y={y}
      onClose={onClose}
      label={t('bulk.move')}
      entries={[
        { key: 'today', label: t('dates.today'), icon: 'today', run: () => onPick(today) },
        { key: 'tomorrow', label: t('dates.tomorrow'), icon: 'upcoming', run: () => onPick(addDays(today, 1)) },
        { key: 'weekend', label: t('dates.weekend'), icon: 'calendar', run: () => onPick(weekendAfter(today)) },
        { key: 'next-week', label: t('dates.nextWeek'), icon: 'calendar', run: () => onPick(nextWeekAfter(today)) },
        'separator',
        { key: 'none', label: t('dates.remove'), icon: 'close', run: () => onPick(null) },
      ]}
    >
      <label class="vo-menu__field">
        <input
          type="date"
          value={custom}
          min={today}
          aria-label={t('dates.pick')}
          onInput={(e) => setCustom((e.currentTarget as HTMLInputElement).value)}
          onKeyDown={(e) => {
            if (e.key === 'Enter' && custom) onPick(custom);
          }}
          onChange={(e) => {
            const v = (e.currentTarget as HTMLInputElement).value;
            if (v) onPick(v);
          }}
        />
      </label>
    </Menu>
  );
}

// Pieces the task pages share: the page head, the progress bar, the empty state, the order menu and
// a group heading.
import type { ComponentChildren } from 'preact';
import { useState } from 'preact/hooks';

import { useI18n } from '../../frame/i18n';
import { Icon } from '../../ui/Icon';
import { Menu } from '../../ui/Menu';
import type { Empty, Progress, SortName } from '../api';
import { useTaskCalls } from '../live';

export function PageHead({ title, subtitle, children }: { title: string; subtitle?: string; children?: ComponentChildren }) {
  return (
    <header class="vo-page__head vo-list-head">
      <div class="vo-list-head__text">
        <h1 class="vo-page__title">{title}</h1>
        {subtitle && <p class="vo-page__subtitle">{subtitle}</p>}
      </div>
      {children && <div class="vo-list-head__actions">{children}</div>}
    </header>
  );
}

export function ProgressBar({ progress, color }: { progress: Progress; color?: string }) {
  const ratio = progress.total > 0 ? Math.min(1, progress.done / progress.total) : 0;
  return (
    <div class="vo-progress" data-progress={`${progress.done}/${progress.total}`}>
      <div class="vo-progress__track" role="progressbar" aria-valuemin={0} aria-valuemax={progress.total} aria-valuenow={progress.done}>
        <div class="vo-progress__fill" style={{ width: `${ratio * 100}%`, background: color }} />
      </div>
      <span class="vo-progress__text">{progress.text}</span>
    </div>
  );
}

export function EmptyState({ empty, icon = 'check' }: { empty: Empty; icon?: string }) {
  return (
    <div class="vo-empty" data-empty>
      <span class="vo-empty__icon">
        <Icon name={icon} size={26} />
      </span>
      <h2 class="vo-empty__title">{empty.title}</h2>
      <p class="vo-empty__text">{empty.text}</p>
    </div>
  );
}

const sorts: SortName[] = ['manual', 'time', 'priority', 'name'];

// The order of one list (a page, or one section): `sortKey` names its entry in the preferences.
export function SortMenu({ sortKey, sort, compact = false }: { sortKey: string; sort: SortName; compact?: boolean }) {
  const { t } = useI18n();
  const calls = useTaskCalls();
  const [at, setAt] = useState<{ x: number; y: number } | null>(null);
  return (
    <>
      <button
        type="button"
        class={`vo-chip-button${compact ? ' is-compact' : ''}`}
        aria-haspopup="menu"
        title={t('sort.title')}
        data-sort-menu={sortKey}
        onClick={(e) => {
          const r = (e.currentTarget as HTMLElement).getBoundingClientRect();
          setAt({ x: r.left, y: r.bottom + 4 });
        }}
      >
        <Icon name="sort" size={15} />
        {!compact && <span>{t(`sort.${sort}`)}</span>}
      </button>
      {at && (
        <Menu
          x={at.x}
          y={at.y}
          label={t('sort.title')}
          onClose={() => setAt(null)}
          entries={sorts.map((s) => ({ key: s, label: t(`sort.${s}`), checked: s === sort, run: () => void calls.setSort(sortKey, s) }))}
        />
      )}
    </>
  );
}

export function GroupHead({ title, count, tone, children, collapsed, onToggle }: { title: string; count?: number; tone?: 'danger'; children?: ComponentChildren; collapsed?: boolean; onToggle?: () => void }) {
  const label = (
    <>
      {onToggle && <Icon name="chevron" size={14} class={`vo-group__chevron${collapsed ? '' : ' is-open'}`} />}
      <span class="vo-group__title">{title}</span>
      {count !== undefined && <span class="vo-group__count">{count}</span>}
    </>
  );
  return (
    <div class={`vo-group__head${tone ? ` vo-group__head--${tone}` : ''}`}>
      {onToggle ? (
        <button type="button" class="vo-group__toggle" aria-expanded={!collapsed} onClick={onToggle}>
          {label}
        </button>
      ) : (
        <h2 class="vo-group__toggle">{label}</h2>
      )}
      {children && <div class="vo-group__actions">{children}</div>}
    </div>
  );
}

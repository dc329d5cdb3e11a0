// The one-line sync status under the sidebar: what the engine says, with its icon. A click starts
// a pass.
import type { SyncLine } from '../bridge';
import { useApp } from '../frame/app';
import { useStore } from '../frame/store';
import { Icon } from '../ui/Icon';
import { Spinner } from '../ui/Spinner';

export function SyncIcon({ line }: { line: SyncLine }) {
  if (line.icon === 'spinner') return <Spinner size={14} />;
  if (line.icon === 'dot') return <span class="vo-sync__dot" aria-hidden="true" />;
  return <Icon name={line.icon === 'warning' ? 'warning' : 'offline'} size={15} />;
}

export function SyncIndicator() {
  const app = useApp();
  const status = useStore(app.sync);
  if (!status) return null;
  const line = status.indicator;
  return (
    <button
      type="button"
      class={`vo-sync${line.danger ? ' is-danger' : ''}`}
      data-sync-icon={line.icon}
      onClick={() => app.engine.syncNow().catch(() => {})}
      title={line.text}
    >
      <span class="vo-sync__icon">
        <SyncIcon line={line} />
      </span>
      <span class="vo-sync__text">{line.text}</span>
    </button>
  );
}

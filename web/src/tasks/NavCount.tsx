// The number beside Today (active tasks due today or overdue) and To plan (active inbox tasks).
import type { Counts } from './api';
import { useLive } from './live';

export function useNavCounts(): Counts | undefined {
  return useLive<Counts>('tasks.counts');
}

export function NavCount({ value }: { value: number | undefined }) {
  if (!value) return null;
  return (
    <span class="vo-nav__count" data-nav-count>
      {value}
    </span>
  );
}

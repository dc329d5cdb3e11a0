// The row menu (right-click or the row's "…" button): open, focus, back to open, duplicate, make a
// note, move to a project or to the inbox, delete.
import { useI18n } from '../../frame/i18n';
import { navigate } from '../../frame/router';
import type { MenuEntry } from '../../ui/Menu';
import { Menu } from '../../ui/Menu';
import type { ProjectsView, Row } from '../api';
import { colorVar } from '../api';
import { useLive, useTaskCalls } from '../live';
import { startFocus } from './page';

interface Props {
  row: Row;
  x: number;
  y: number;
  onClose(): void;
  onOpen(): void;
  onDelete(): void;
}

export function RowMenu({ row, x, y, onClose, onOpen, onDelete }: Props) {
  const { t } = useI18n();
  const calls = useTaskCalls();
  const projects = useLive<ProjectsView>('tasks.projects');
  const entries: MenuEntry[] = [{ key: 'open', label: t('task.open'), icon: 'edit', run: onOpen }];
  if (!row.closed) entries.push({ key: 'focus', label: t('focus.enter'), icon: 'focus', shortcut: 'F', run: () => startFocus(row.id) });
  if (row.status === 'in_progress') {
    entries.push({ key: 'back-to-open', label: t('task.backToOpen'), icon: 'restore', run: () => void calls.setStatus(row.id, 'open') });
  }
  entries.push(
    { key: 'duplicate', label: t('task.duplicate'), icon: 'copy', run: () => void calls.duplicate(row.id) },
    {
      key: 'make-note',
      label: t('task.makeNote'),
      icon: 'notes',
      run: () => {
        void calls.makeNote(row.id).then((made) => {
          if (made) navigate(row.project ? `/projects/${encodeURIComponent(row.project.id)}` : '/notes');
        });
      },
    },
    {
      key: 'move',
      label: t('task.moveTo'),
      icon: 'move',
      items: [
        { key: 'inbox', label: t('task.moveToInbox'), icon: 'inbox', checked: !row.project, run: () => void calls.move(row.id, null) },
        ...(projects?.projects ?? []).map((p) => ({
          key: `p-${p.id}`,
          label: p.name,
          swatch: colorVar(p.color),
          checked: row.project?.id === p.id,
          run: () => void calls.move(row.id, p.id),
        })),
      ],
    },
    'separator',
    { key: 'delete', label: t('task.delete'), icon: 'trash', danger: true, run: onDelete },
  );
  return <Menu x={x} y={y} entries={entries} onClose={onClose} label={t('task.menu')} />;
}

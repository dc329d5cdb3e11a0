// A project's notes on its page: a strip of cards ending with a card that makes a new note; a card
// opens its note in a wide dialog, which closes by itself when the note is gone.
import { useEffect, useMemo, useState } from 'preact/hooks';

import { useApp } from '../frame/app';
import { useI18n } from '../frame/i18n';
import { Dialog } from '../ui/Dialog';
import { Icon } from '../ui/Icon';
import { useLive } from '../tasks/live';
import { TaskPanel } from '../tasks/panel';
import type { ProjectNotesView } from './api';
import { noteCalls } from './api';
import { NoteEditor } from './NoteEditor';
import { onOpenNote, pendingOpenNote, takeOpenNote } from './openRequest';
import './notes.css';

export function ProjectNotes({ projectId }: { projectId: string }) {
  const app = useApp();
  const { t } = useI18n();
  const calls = useMemo(() => noteCalls(app.bridge), [app.bridge]);
  const view = useLive<ProjectNotesView>('notes.project', { projectId });
  const [open, setOpen] = useState<{ id: string; focus: boolean } | null>(null);
  const [task, setTask] = useState<string | null>(null);

  // An open-note request for one of this project's notes opens it, now or later.
  useEffect(() => {
    if (!view) return;
    const mine = (id: string) => view.cards.some((c) => c.id === id);
    const pending = pendingOpenNote();
    if (pending && mine(pending.id) && takeOpenNote(pending.id)) setOpen({ id: pending.id, focus: pending.focusTitle });
    return onOpenNote((request) => {
      if (mine(request.id) && takeOpenNote(request.id)) setOpen({ id: request.id, focus: request.focusTitle });
    });
  }, [view]);

  if (!view) return null;
  const create = async () => {
    const made = await calls.create({ projectId });
    if (made) setOpen({ id: made.id, focus: true });
  };
  return (
    <section class="vo-project-notes" aria-label={t('notes.projectNotes')} data-project-notes>
      <ul class="vo-project-notes__strip">
        {view.cards.map((card) => (
          <li key={card.id}>
            <button type="button" class="vo-note-card" data-note-card={card.id} onClick={() => setOpen({ id: card.id, focus: false })}>
              <span class={`vo-note-card__title${card.untitled ? ' is-untitled' : ''}`}>{card.title}</span>
              <span class="vo-note-card__text">{card.text}</span>
            </button>
          </li>
        ))}
        <li>
          <button type="button" class="vo-note-card vo-note-card--new" data-project-note-new onClick={() => void create()}>
            <Icon name="plus" size={16} />
            {t('notes.new')}
          </button>
        </li>
      </ul>
      {open && (
        <Dialog title={t('notes.title')} onClose={() => setOpen(null)} width={760}>
          <NoteEditor noteId={open.id} focusTitle={open.focus} onOpenTask={(id) => {
            setOpen(null);
            setTask(id);
          }} onGone={() => setOpen(null)} />
        </Dialog>
      )}
      {task && <TaskPanel key={task} taskId={task} onClose={() => setTask(null)} />}
    </section>
  );
}

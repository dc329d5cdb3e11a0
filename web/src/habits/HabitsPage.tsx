// The habits page: the overall streak, one card per habit with its last seven days, its streaks and
// its "Done" button, and the way to add the next habit. With the section off it sends the user to
// the settings, where it is switched on.
import { useEffect, useState } from 'preact/hooks';

import { useApp } from '../frame/app';
import { navigate } from '../frame/router';
import { useLive } from '../tasks/live';
import { Button } from '../ui/Button';
import { Icon } from '../ui/Icon';
import type { HabitCard, HabitsPageView } from './api';
import { habitCalls } from './api';
import { HabitDialog } from './HabitDialog';
import './habits.css';

type Open = { habitId?: string } | null;

export function HabitsPage() {
  const view = useLive<HabitsPageView>('habits.page');
  const [open, setOpen] = useState<Open>(null);

  useEffect(() => {
    if (view && !view.enabled) navigate('/settings', { replace: true });
  }, [view?.enabled]);

  if (!view || !view.enabled) return <main class="vo-page vo-habits" data-page="habits" aria-busy="true" />;
  return (
    <main class="vo-page vo-habits" data-page="habits">
      <header class="vo-page__head vo-list-head">
        <div class="vo-list-head__text">
          <h1 class="vo-page__title">{view.title}</h1>
        </div>
        <div class="vo-list-head__actions">
          <Button variant="primary" onClick={() => setOpen({})} data-new-habit>
            <Icon name="plus" size={16} />
            {view.newHabit}
          </Button>
        </div>
      </header>
      {view.empty ? (
        <div class="vo-empty vo-habits__empty" data-empty>
          <span class="vo-empty__icon">
            <Icon name="habits" size={26} />
          </span>
          <p class="vo-empty__text">{view.empty.text}</p>
          <Button variant="primary" onClick={() => setOpen({})}>
            {view.empty.action}
          </Button>
        </div>
      ) : (
        <>
          <section class="vo-habit-overall" data-overall={view.overall.count} aria-label={view.overall.title}>
            <span class="vo-habit-overall__flame" aria-hidden="true">
              🔥
            </span>
            <div>
              <h2 class="vo-habit-overall__title">{view.overall.title}</h2>
              <p class="vo-habit-overall__value">{view.overall.text}</p>
              <p class="vo-habit-overall__hint">{view.overall.hint}</p>
            </div>
          </section>
          <ul class="vo-habit-list">
            {view.habits.map((h) => (
              <HabitItem key={h.id} habit={h} onEdit={() => setOpen({ habitId: h.id })} />
            ))}
          </ul>
          <button type="button" class="vo-habit-more" onClick={() => setOpen({})}>
            <Icon name="plus" size={16} />
            {view.addMore}
          </button>
        </>
      )}
      {open && <HabitDialog habitId={open.habitId} onClose={() => setOpen(null)} />}
    </main>
  );
}

function HabitItem({ habit, onEdit }: { habit: HabitCard; onEdit(): void }) {
  const app = useApp();
  const [busy, setBusy] = useState(false);
  const done = async () => {
    setBusy(true);
    try {
      await habitCalls(app.bridge).complete(habit.id);
    } finally {
      setBusy(false);
    }
  };
  return (
    <li class="vo-habit" data-habit={habit.id}>
      <div class="vo-habit__main">
        <button type="button" class="vo-habit__title" onClick={onEdit} data-habit-title>
          {habit.title}
        </button>
        <p class="vo-habit__schedule">
          {habit.scheduleText}
          {habit.next && ` · ${habit.next}`}
        </p>
      </div>
      <ol class="vo-habit__strip" data-strip={habit.strip.map((d) => d.state).join(' ')}>
        {habit.strip.map((d) => (
          <li key={d.date} class={`vo-habit__day is-${d.state}`} title={d.label} aria-label={d.label} data-date={d.date} data-state={d.state}>
            <span class="vo-habit__dot" />
            <span class="vo-habit__weekday">{d.weekday}</span>
          </li>
        ))}
      </ol>
      <div class="vo-habit__streak">
        <span class="vo-habit__current" data-current={habit.current}>
          🔥 {habit.currentText}
        </span>
        <span class="vo-habit__best">{habit.best}</span>
      </div>
      <div class="vo-habit__action">
        {habit.doneToday ? (
          <span class="vo-habit__done-today" data-done-today>
            <Icon name="check" size={16} />
            {habit.doneToday}
          </span>
        ) : habit.canComplete ? (
          <Button variant="primary" busy={busy} onClick={done} data-complete-habit>
            {habit.doneLabel}
          </Button>
        ) : null}
      </div>
    </li>
  );
}

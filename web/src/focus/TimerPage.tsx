// The timer page: the task (or none) with its picker, the mode buttons, the clock with its line, the
// controls, the minutes field of the pomodoro or the break plan of the cycles, the ambient sound and
// the task's subtasks. It renders the engine's view and sends the user's intent back.
import { memo } from 'preact/compat';
import { useEffect, useMemo, useState } from 'preact/hooks';

import { useApp } from '../frame/app';
import { useStore } from '../frame/store';
import { useI18n } from '../frame/i18n';
import { colorVar } from '../tasks/api';
import type { SubtasksView } from '../tasks/api';
import { useLive, useTaskCalls } from '../tasks/live';
import { Button } from '../ui/Button';
import { Icon } from '../ui/Icon';
import { ambientChoices, sound } from '../sound/sound';
import type { AmbientChoice } from '../sound/sound';
import { focusCalls } from './api';
import type { FocusView } from './api';
import { focusView } from './FocusFrame';
import { TaskPicker } from './TaskPicker';

// Every call answers the view as it now is; it becomes the page's view at once.
function useFocus() {
  const app = useApp();
  return useMemo(() => {
    const calls = focusCalls(app.bridge);
    const run = (call: Promise<FocusView>): Promise<FocusView | undefined> =>
      call.then(
        (v) => {
          focusView.set(v);
          return v;
        },
        () => undefined,
      );
    return { calls, run };
  }, [app.bridge]);
}

// A tick changes the clock and its line and nothing else, so every other part takes only the
// values it shows and is skipped while they stay the same.
export function TimerPage({ view, visible, onLeave }: { view: FocusView; visible: boolean; onLeave(): void }) {
  const { t } = useI18n();

  useEffect(() => {
    void sound.preloadCues().catch(() => {});
  }, []);

  return (
    <div
      class="vo-page vo-timer"
      role="main"
      data-page="timer"
      aria-label={t('nav.timer')}
      hidden={!visible}
      onKeyDown={(e) => {
        const target = e.target as HTMLElement;
        if (e.key === 'Escape' && !e.defaultPrevented && !target.closest('input, textarea, [role="dialog"]')) onLeave();
      }}
    >
      <Head
        taskId={view.taskId}
        title={view.task?.title ?? null}
        project={view.task?.project?.name ?? null}
        color={view.task?.project?.color ?? null}
      />
      <Modes modes={JSON.stringify(view.modes)} />
      <Dial />
      <Controls toggle={view.toggle} timeUp={view.timeUp} onBreak={view.onBreak} workRunning={view.workRunning} task={view.task !== null} />
      {view.mode === 'pomodoro' && <Minutes value={view.minutes.value} shorter={view.minutes.shorter} longer={view.minutes.longer} />}
      {view.mode === 'cycles' && <Plan work={view.plan.work} count={view.plan.count} done={view.plan.done} label={view.plan.label} />}
      <Ambient playing={view.ambient} />
      {view.task && <Subtasks parentId={view.task.id} />}
    </div>
  );
}

const Head = memo(function Head({ taskId, title, project, color }: { taskId: string | null; title: string | null; project: string | null; color: string | null }) {
  const { t } = useI18n();
  const { calls, run } = useFocus();
  return (
    <header class="vo-timer__head">
      {title !== null ? (
        <div class="vo-timer__task">
          {project !== null && (
            <span class="vo-timer__project" data-project>
              <span class="vo-timer__dot" style={{ background: colorVar(color) }} />
              {project}
            </span>
          )}
          <div class="vo-timer__titlerow">
            <h1 class="vo-timer__title" data-focus-title>
              {title}
            </h1>
            <button
              type="button"
              class="vo-icon-button"
              aria-label={t('focus.detach')}
              title={t('focus.detach')}
              onClick={() => void run(calls.detach())}
              data-detach
            >
              <Icon name="close" size={18} />
            </button>
          </div>
        </div>
      ) : (
        <h1 class="vo-timer__title is-muted" data-focus-title>
          {t('focus.noTask')}
        </h1>
      )}
      <TaskPicker attached={taskId} onChoose={(id) => void run(calls.attach(id))} />
    </header>
  );
});

// `modes` as JSON text, so an equal list from the next tick is seen as the same.
const Modes = memo(function Modes({ modes }: { modes: string }) {
  const { t } = useI18n();
  const { calls, run } = useFocus();
  const list = JSON.parse(modes) as FocusView['modes'];
  return (
    <div class="vo-timer__modes" role="group" aria-label={t('focus.modes')}>
      {list.map((m) => (
        <button
          key={m.mode}
          type="button"
          class={`vo-timer__mode${m.current ? ' is-current' : ''}`}
          aria-pressed={m.current}
          data-mode={m.mode}
          onClick={() => void run(calls.restart(m.mode))}
        >
          {m.label}
        </button>
      ))}
    </div>
  );
});

// The one part that follows every tick.
function Dial() {
  const view = useStore(focusView);
  if (!view) return null;
  const { clock, tone, line } = view;
  return (
    <div class="vo-timer__dial">
      <div class="vo-timer__face">
        <div class={`vo-timer__clock is-${tone}`} data-clock role="timer" aria-live="off">
          {clock}
        </div>
        <p class="vo-timer__line" data-line>
          {line ?? '\u00a0'}
        </p>
      </div>
    </div>
  );
}

const Controls = memo(function Controls({ toggle, timeUp, onBreak, workRunning, task }: {
  toggle: FocusView['toggle'];
  timeUp: boolean;
  onBreak: boolean;
  workRunning: boolean;
  task: boolean;
}) {
  const { t } = useI18n();
  const { calls, run } = useFocus();
  const start = () => {
    // The loop starts inside the click, where the platform allows playback.
    const choice = sound.readAmbientChoice();
    if (!onBreak && !workRunning && choice !== 'none') sound.startAmbient(choice);
    void run(calls.toggle());
  };
  const complete = () => {
    void calls.complete().then(
      (done) => {
        if (done?.sound) void sound.playCompletionCue().catch(() => {});
      },
      () => {},
    );
  };
  return (
    <div class="vo-timer__controls">
      <Button variant="primary" class="vo-timer__toggle" disabled={timeUp} onClick={start} data-toggle={toggle}>
        {t(`focus.${toggle}`)}
      </Button>
      {onBreak ? (
        <Button variant="secondary" onClick={() => void run(calls.skipBreak())} data-skip-break>
          {t('focus.skipBreak')}
        </Button>
      ) : (
        <Button variant="secondary" onClick={() => void run(calls.restart())} data-restart>
          {t('focus.restart')}
        </Button>
      )}
      {task && (
        <Button variant="ghost" onClick={complete} data-complete>
          <Icon name="check" size={16} />
          {t('focus.complete')}
        </Button>
      )}
    </div>
  );
});

const Minutes = memo(function Minutes({ value, shorter, longer }: { value: number; shorter: boolean; longer: boolean }) {
  const { t } = useI18n();
  const { calls, run } = useFocus();
  return (
    <div class="vo-timer__settings" data-minutes>
      <button
        type="button"
        class="vo-timer__step"
        aria-label={t('focus.shorter')}
        title={t('focus.shorter')}
        disabled={!shorter}
        onClick={() => void run(calls.stepMinutes(-5))}
      >
        −
      </button>
      <NumberField value={value} min={1} max={720} label={t('focus.minutes')} onCommit={(text) => run(calls.setMinutes(text)).then((v) => v?.minutes.value)} />
      <button
        type="button"
        class="vo-timer__step"
        aria-label={t('focus.longer')}
        title={t('focus.longer')}
        disabled={!longer}
        onClick={() => void run(calls.stepMinutes(5))}
      >
        +
      </button>
      <span class="vo-timer__unit">{t('focus.min')}</span>
    </div>
  );
});

const Plan = memo(function Plan({ work, count, done, label }: { work: number; count: number; done: number; label: string }) {
  const { t } = useI18n();
  const { calls, run } = useFocus();
  return (
    <div class="vo-timer__settings vo-timer__plan" data-plan role="group" aria-label={t('focus.breakPlan')}>
      <label class="vo-timer__field">
        <span>{t('focus.breakEvery')}</span>
        <NumberField value={work} min={1} max={720} label={t('focus.breakEvery')} onCommit={(text) => run(calls.setBreakPlan(text, null)).then((v) => v?.plan.work)} />
        <span class="vo-timer__unit">{t('focus.min')}</span>
      </label>
      <label class="vo-timer__field">
        <span>{t('focus.breakCount')}</span>
        <NumberField value={count} min={1} max={12} label={t('focus.breakCount')} onCommit={(text) => run(calls.setBreakPlan(null, text)).then((v) => v?.plan.count)} />
      </label>
      <div class="vo-timer__dots" role="img" aria-label={label} data-dots={`${done}/${count}`}>
        {Array.from({ length: count }, (_, i) => (
          <span key={i} class={`vo-timer__pip${i < done ? ' is-done' : ''}`} />
        ))}
      </div>
    </div>
  );
});

// A number field that commits on blur or Enter; afterwards it shows the engine's value again (the
// normalised one, whatever was typed).
function NumberField({ value, min, max, label, onCommit }: { value: number; min: number; max: number; label: string; onCommit(text: string): Promise<number | undefined> }) {
  const [text, setText] = useState(String(value));
  useEffect(() => setText(String(value)), [value]);
  const commit = () => {
    void onCommit(text).then((next) => setText(String(next ?? value)));
  };
  return (
    <input
      class="vo-timer__number"
      type="number"
      inputMode="numeric"
      min={min}
      max={max}
      aria-label={label}
      value={text}
      onInput={(e) => setText((e.currentTarget as HTMLInputElement).value)}
      onBlur={commit}
      onKeyDown={(e) => {
        if (e.key === 'Enter') {
          e.preventDefault();
          commit();
        }
      }}
    />
  );
}

const Ambient = memo(function Ambient({ playing }: { playing: boolean }) {
  const { t } = useI18n();
  const [choice, setChoice] = useState<AmbientChoice>(sound.readAmbientChoice());
  const [volume, setVolume] = useState(Math.round(sound.getAmbientVolume() * 100));
  // The stored values may still be on their way from the engine.
  useEffect(() => {
    let current = true;
    void sound.ready().then(() => {
      if (!current) return;
      setChoice(sound.readAmbientChoice());
      setVolume(Math.round(sound.getAmbientVolume() * 100));
    });
    return () => {
      current = false;
    };
  }, []);
  const pick = (next: AmbientChoice) => {
    setChoice(next);
    sound.storeAmbientChoice(next);
    if (playing && next !== 'none') sound.startAmbient(next);
    else sound.stopAmbient();
  };
  return (
    <section class="vo-timer__ambient" aria-labelledby="focus-ambient">
      <h2 id="focus-ambient" class="vo-timer__subhead">
        {t('focus.ambient')}
      </h2>
      <div class="vo-segmented vo-timer__choices" role="radiogroup" aria-labelledby="focus-ambient">
        {ambientChoices.map((c) => (
          <button
            key={c}
            type="button"
            role="radio"
            aria-checked={c === choice}
            class={`vo-segmented__item${c === choice ? ' is-current' : ''}`}
            data-ambient={c}
            onClick={() => pick(c)}
          >
            {t(`focus.sounds.${c}`)}
          </button>
        ))}
      </div>
      <label class="vo-timer__volume">
        <span>{t('focus.volume')}</span>
        <input
          type="range"
          min={0}
          max={100}
          step={5}
          value={volume}
          aria-label={t('focus.volume')}
          onInput={(e) => {
            const v = Number((e.currentTarget as HTMLInputElement).value);
            setVolume(v);
            sound.setAmbientVolume(v / 100);
          }}
        />
      </label>
    </section>
  );
});

const Subtasks = memo(function Subtasks({ parentId }: { parentId: string }) {
  const { t } = useI18n();
  const calls = useTaskCalls();
  const list = useLive<SubtasksView>('tasks.subtasks', { parentId, includeDone: true });
  if (!list || list.rows.length === 0) return null;
  return (
    <section class="vo-timer__subtasks" aria-labelledby="focus-subtasks">
      <h2 id="focus-subtasks" class="vo-timer__subhead">
        {t('focus.subtasks')}
      </h2>
      <ul>
        {list.rows.map((row) => (
          <li key={row.id}>
            <label class="vo-check">
              <input
                type="checkbox"
                checked={row.closed}
                onChange={() => void (row.closed ? calls.reopen(row.id) : calls.complete(row.id))}
              />
              <span class="vo-check__box" aria-hidden="true">
                <svg viewBox="0 0 16 16" width="12" height="12">
                  <path d="M3.5 8.5l3 3 6-6.5" fill="none" stroke="currentColor" stroke-width="2.2" stroke-linecap="round" stroke-linejoin="round" />
                </svg>
              </span>
              <span class={`vo-check__text${row.closed ? ' is-done' : ''}`}>{row.title}</span>
            </label>
          </li>
        ))}
      </ul>
    </section>
  );
});

// Typed wrappers of the engine calls and the shapes of the live queries the task editors use.
import type { Bridge } from '../../bridge';
import { withCompletionCue } from '../../sound/completion';

export interface ParseSpan {
  start: number;
  end: number;
  kind: string;
}

export interface Chip extends ParseSpan {
  label: string;
}

export interface ParseValues {
  dueDate: string | null;
  dateText: string | null;
  dueTime: string | null;
  timeText: string | null;
  priority: number | null;
  projectId: string | null;
  projectName: string | null;
  durationMin: number | null;
  durationText: string | null;
  repeats: boolean;
  extraDates: string[];
}

export interface ParseAnswer {
  title: string;
  spans: ParseSpan[];
  chips: Chip[];
  hint: string | null;
  values: ParseValues;
}

export interface PlaceDefaults {
  projectId?: string | null;
  sectionId?: string | null;
  parentId?: string | null;
  dueDate?: string | null;
  pinDate?: boolean;
}

export interface Place {
  defaults: PlaceDefaults;
  undated: boolean;
  // The page the field sits on ("today", "upcoming", "inbox", "project:" + id, "calendar:" + first
  // date + ":" + last date): a new task it does not list is announced with a toast that opens it.
  view?: string;
}

// Where a new task went when the page it was typed on does not list it.
export interface Landed {
  message: string;
  route: string;
  action: string;
}

// The explicit choices of the quick-add form. A key set to null is an explicit "none".
export interface Overrides {
  dueDate?: string | null;
  extraDates?: string[];
  dueTime?: string | null;
  reminderMin?: number | null;
  priority?: number;
  projectId?: string | null;
  durationMin?: number | null;
  description?: string;
}

export interface Choices {
  times: { time: string; label: string }[];
  durations: { minutes: number; label: string }[];
  reminders: { minutes: number | null; label: string }[];
  priorities: { priority: number; label: string }[];
}

export type EndKind = 'never' | 'until' | 'count' | 'pause';

export interface Panel {
  found: boolean;
  id: string;
  message?: string;
  title: string;
  description: string;
  status: 'open' | 'in_progress' | 'done' | 'canceled';
  closed: boolean;
  priority: number;
  focusable: boolean;
  parent: { id: string; title: string } | null;
  due: { date: string; text: string; tone: 'normal' | 'accent' | 'danger' } | null;
  time: { value: string; text: string } | null;
  duration: { minutes: number; text: string } | null;
  repeat: { rule: string; mode: string; text: string; editText: string; habit: boolean } | null;
  end: {
    kind: EndKind;
    date: string | null;
    times: number;
    min: string;
    hint: string | null;
    waiting: boolean;
    defaults: { until: string; count: number; pause: string };
  } | null;
  reminders: {
    available: boolean;
    hasTime: boolean;
    summary: string;
    dimmed: boolean;
    entries: { index: number; text: string; stored: boolean }[];
    hint: string | null;
    full: boolean;
    limitText: string | null;
    defaultTime: string;
    minuteChoices: { minutes: number; text: string }[];
    dayChoices: { days: number; text: string }[];
  };
  tags: { id: string; name: string; color: string | null }[];
  project: { id: string; name: string; color: string | null } | null;
  section: { id: string; name: string } | null;
  places: { id: string; name: string; color: string | null; sections: { id: string; name: string }[] }[];
}

export interface MonthDay {
  date: string;
  day: number;
  inMonth: boolean;
  today: boolean;
  past: boolean;
  count: number;
}

export interface Month {
  month: string;
  title: string;
  previous: string;
  next: string;
  weekdays: string[];
  weeks: MonthDay[][];
}

export interface DateChoice {
  date: string;
  label: string;
  relative: string;
}

export interface DateChoices {
  today: DateChoice;
  tomorrow: DateChoice;
  weekend: DateChoice;
  nextWeek: DateChoice;
  placeholder: string;
  pick: string;
  remove: string;
  several: string;
  severalHint: string;
}

export interface SubtaskRow {
  id: string;
  title: string;
  status: string;
  closed: boolean;
  due: { date: string; text: string; tone: string } | null;
}

export interface Subtasks {
  parentId: string;
  progress: { done: number; total: number; text?: string } | null;
  rows: SubtaskRow[];
}

export function editing(b: Bridge) {
  return {
    parse: (text: string, literalRanges: [number, number][]) => b.call<ParseAnswer>('quickAdd.parse', { text, literalRanges }),
    create: (text: string, literalRanges: [number, number][], place: Place, overrides: Overrides) =>
      b.call<{ id?: string; error?: string; landed?: Landed | null } | null>('quickAdd.create', { text, literalRanges, place, overrides }),
    createMany: (lines: string[], place: Place) => b.call<{ count: number }>('quickAdd.createMany', { lines, place }),
    pasteQuestion: (count: number) => b.call<{ text: string }>('quickAdd.pasteQuestion', { count }),
    choices: () => b.call<Choices>('quickAdd.choices'),
    readDate: (text: string) =>
      b.call<{ date: string | null; text: string }>('dates.preview', { text }).then((a) => ({ date: a.date, preview: a.text })),
    readTime: (args: { text?: string; time?: string; date?: string | null }) =>
      b.call<{ time: string | null; label: string | null; preview: string; date: string | null }>('inputs.time', args),
    readDuration: (text: string) => b.call<{ minutes: number | null; preview: string }>('inputs.duration', { text }),

    update: (id: string, patch: Record<string, unknown>) => b.call<{ ok: boolean }>('tasks.update', { id, patch }),
    setTime: (id: string, time: string | null) => b.call<{ ok: boolean }>('tasks.setTime', { id, time }),
    setStatus: (id: string, status: 'open' | 'in_progress') => b.call('tasks.setStatus', { id, status }),
    complete: (id: string) => withCompletionCue(b.call('tasks.complete', { id })),
    reopen: (id: string) => b.call('tasks.reopen', { id }),
    remove: (id: string) => b.call('tasks.remove', { id }),
    setPriority: (id: string, priority: number) => b.call('tasks.setPriority', { id, priority }),
    copyToDates: (id: string, dates: string[]) => b.call('tasks.copyToDates', { id, dates }),
    move: (id: string, projectId: string | null) => b.call('tasks.move', { id, projectId }),
    moveToSection: (id: string, sectionId: string | null) => b.call('tasks.moveToSection', { id, sectionId }),
    addTag: (id: string, name: string) => b.call('tasks.addTag', { id, name }),
    removeTag: (id: string, tagId: string) => b.call('tasks.removeTag', { id, tagId }),
    setRepeatText: (id: string, text: string) =>
      b.call<{ ok: boolean; message?: string; changed?: boolean }>('tasks.setRepeatText', { id, text }),
    removeRepeat: (id: string) => b.call('tasks.removeRepeat', { id }),
    setEnd: (id: string, kind: EndKind, extra: { date?: string; count?: string } = {}) =>
      b.call('tasks.setEnd', { id, kind, ...extra }),
    resume: (id: string) => b.call('tasks.resumeRecurrence', { id }),
    addReminder: (id: string, reminder: { minutes: number } | { days: number; time: string }) =>
      b.call<{ ok: boolean }>('tasks.addReminder', { id, reminder }),
    removeReminder: (id: string, index: number) => b.call('tasks.removeReminder', { id, index }),
    storage: {
      get: (key: string) => b.call<string | null>('storage.get', { key }),
      set: (key: string, value: string) => b.call('storage.set', { key, value }),
      remove: (key: string) => b.call('storage.remove', { key }),
    },
  };
}

export type Editing = ReturnType<typeof editing>;

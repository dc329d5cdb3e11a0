// Completion of "#" / "№" tags, "@" projects and "@project/" sections while typing in the
// quick-add field.

export type Trigger = '#' | '№' | '@' | '/';

export interface CompletionToken {
  trigger: Trigger;
  // The typed token, trigger included: [start, end) in UTF-16 units.
  start: number;
  end: number;
  query: string;
  // What goes before the chosen name: "#", "@", or "@" + the project's name + "/".
  mark: string;
  // For "/": the project whose sections are offered.
  projectId?: string;
}

export interface Named {
  id: string;
  name: string;
}

export interface ProjectPlace extends Named {
  sections: Named[];
}

export const SUGGESTION_LIMIT = 6;

const tokenChar = /[\p{L}\p{N}_-]/u;

// The token the caret follows: a trigger at the start of the text or after white space, then any
// letters, digits, "_" or "-" up to the caret.
export function completionAt(text: string, caret: number): CompletionToken | null {
  const start = tokenStart(text, caret);
  if (start === 0) return null;
  const trigger = text[start - 1];
  if (trigger !== '#' && trigger !== '№' && trigger !== '@') return null;
  const before = start - 1;
  if (before > 0 && !/\s/u.test(text[before - 1])) return null;
  return { trigger, start: before, end: caret, query: text.slice(start, caret), mark: trigger === '@' ? '@' : '#' };
}

function tokenStart(text: string, caret: number): number {
  let start = caret;
  while (start > 0) {
    const prev = previousChar(text, start);
    if (!tokenChar.test(prev)) break;
    start -= prev.length;
  }
  return start;
}

// The token after "@" + the full name of a project + "/": its sections complete there. The longest
// project name that fits wins.
export function sectionCompletionAt(text: string, caret: number, projects: readonly ProjectPlace[]): CompletionToken | null {
  const start = tokenStart(text, caret);
  if (start === 0 || text[start - 1] !== '/') return null;
  const before = text.slice(0, start - 1);
  const byLength = [...projects].sort((a, b) => b.name.length - a.name.length);
  for (const project of byLength) {
    const at = before.length - project.name.length - 1;
    if (at < 0 || text[at] !== '@' || (at > 0 && !/\s/u.test(text[at - 1]))) continue;
    if (normalizeName(before.slice(at + 1)) !== normalizeName(project.name)) continue;
    return { trigger: '/', start: at, end: caret, query: text.slice(start, caret), mark: `@${project.name}/`, projectId: project.id };
  }
  return null;
}

function previousChar(text: string, at: number): string {
  const low = text.charCodeAt(at - 1);
  if (at >= 2 && low >= 0xdc00 && low <= 0xdfff) {
    const high = text.charCodeAt(at - 2);
    if (high >= 0xd800 && high <= 0xdbff) return text.slice(at - 2, at);
  }
  return text.slice(at - 1, at);
}

// A name as completion compares it: NFC, lower case by Russian rules, "_" read as a space.
export function normalizeName(name: string): string {
  return name.normalize('NFC').toLocaleLowerCase('ru').replace(/_/g, ' ');
}

// The items whose normalised name contains the typed part, those starting with it first, at most
// `limit`; otherwise in the order given.
export function suggest<T extends Named>(items: readonly T[], query: string, limit = SUGGESTION_LIMIT): T[] {
  const q = normalizeName(query);
  const starting: T[] = [];
  const containing: T[] = [];
  for (const item of items) {
    const name = normalizeName(item.name);
    if (name.startsWith(q)) starting.push(item);
    else if (name.includes(q)) containing.push(item);
  }
  return [...starting, ...containing].slice(0, limit);
}

// The text with the token replaced by its mark ("@" for projects, "#" for tags, "@project/" for
// sections), the full name and a space, and the caret after that space.
export function insertSuggestion(text: string, token: CompletionToken, name: string): { text: string; caret: number } {
  const rest = text.slice(token.end);
  const inserted = token.mark + name + ' ';
  const next = text.slice(0, token.start) + inserted + (rest.startsWith(' ') ? rest.slice(1) : rest);
  return { text: next, caret: token.start + inserted.length };
}

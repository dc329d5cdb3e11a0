// What a paste into the quick-add field becomes: a task with subtasks, several tasks, or plain text.

const listMark = /^\s*(?:[-*•–—]|\d+[.)]|\[(?: |x|X)?\])\s+/u;

// A line that starts with a list mark: "-", "*", "•", "–", "—", a number with "." or ")", or a check
// box "[ ]", "[x]", "[X]", "[]", followed by white space.
export function isListItem(line: string): boolean {
  return listMark.test(line);
}

export function stripListMark(line: string): string {
  return line.replace(listMark, '').trim();
}

export type PastePlan =
  | { kind: 'subtasks'; text: string }
  | { kind: 'multiline'; lines: string[] }
  | { kind: 'plain' };

// (a) A first line that is not a list item followed only by list items: the whole field becomes the
// first line, the subtasks word, ": " and the items joined by "; " (semicolons inside items turn
// into commas). (b) Otherwise two or more non-empty lines: several tasks, one per line, without their
// list marks. Anything else is an ordinary paste.
export function planPaste(pasted: string, subtasksWord: string): PastePlan {
  const lines = pasted.split(/\r\n|\r|\n/).filter((l) => l.trim() !== '');
  if (lines.length < 2) return { kind: 'plain' };
  const [first, ...rest] = lines;
  if (!isListItem(first) && rest.every(isListItem)) {
    const items = rest.map((l) => stripListMark(l).replace(/;/g, ',')).filter((l) => l !== '');
    return { kind: 'subtasks', text: `${first.trim()} ${subtasksWord}: ${items.join('; ')}` };
  }
  const cleaned = lines.map(stripListMark).filter((l) => l !== '');
  if (cleaned.length < 2) return { kind: 'plain' };
  return { kind: 'multiline', lines: cleaned };
}

// Text-area helpers of the text window: literal search and replace, the caret's line and column,
// and the character count. Offsets are the text area's (UTF-16 code units).

export interface Match {
  start: number;
  end: number;
}

// The find text as a pattern that matches only those characters: every character a pattern would
// read specially is escaped. Unicode matching, case-insensitive unless `matchCase`.
export function literalPattern(query: string, matchCase: boolean): RegExp {
  const escaped = query.replace(/[\\^$.*+?()[\]{}|/]/g, '\\$&');
  return new RegExp(escaped, matchCase ? 'gu' : 'giu');
}

// Forward: the first match starting at or after `from`, else the first in the text. Backward:
// the last match ending at or before `from`, else the last in the text. Nothing when the text has
// no match (or the query is empty).
export function findMatch(text: string, query: string, matchCase: boolean, from: number, backward: boolean): Match | null {
  if (query === '') return null;
  const pattern = literalPattern(query, matchCase);
  if (!backward) {
    pattern.lastIndex = from;
    const after = pattern.exec(text);
    if (after) return { start: after.index, end: after.index + after[0].length };
    pattern.lastIndex = 0;
    const first = pattern.exec(text);
    return first ? { start: first.index, end: first.index + first[0].length } : null;
  }
  let before: Match | null = null;
  let last: Match | null = null;
  for (let m = pattern.exec(text); m; m = pattern.exec(text)) {
    last = { start: m.index, end: m.index + m[0].length };
    if (last.end <= from) before = last;
  }
  return before ?? last;
}

// Every match replaced by `replacement` as it stands ("$1" and "$&" are inserted literally).
export function replaceAllLiteral(text: string, query: string, replacement: string, matchCase: boolean): string {
  if (query === '') return text;
  return text.replace(literalPattern(query, matchCase), () => replacement);
}

// Code points of `text` (a pair of surrogates is one character).
export function codePointCount(text: string, start = 0, end = text.length): number {
  let count = 0;
  for (let i = start; i < end; i++) {
    const c = text.charCodeAt(i);
    // The second half of a pair is not counted again.
    if (c >= 0xdc00 && c <= 0xdfff && i > start) {
      const before = text.charCodeAt(i - 1);
      if (before >= 0xd800 && before <= 0xdbff) continue;
    }
    count++;
  }
  return count;
}

// Line: 1 + the LFs before `offset`; column: 1 + the characters between the last of them and it.
export function caretPosition(text: string, offset: number): { line: number; column: number } {
  let line = 1;
  let lineStart = 0;
  for (let nl = text.indexOf('\n'); nl !== -1 && nl < offset; nl = text.indexOf('\n', nl + 1)) {
    line++;
    lineStart = nl + 1;
  }
  return { line, column: 1 + codePointCount(text, lineStart, offset) };
}

// The selection as a find text, when it lies within one line.
export function findTextFromSelection(text: string, start: number, end: number): string | null {
  if (end <= start) return null;
  const selected = text.slice(start, end);
  return selected.includes('\n') ? null : selected;
}

import { describe, expect, it } from 'vitest';

import { completionAt, insertSuggestion, normalizeName, sectionCompletionAt, suggest } from './completion';
import { draftKey, fieldKey, readDraftText } from './drafts';
import { drawExample, EXAMPLES } from './examples';
import { addLiteral, followEdit, followRanges, locateEdit, segments, spanEndingAt } from './highlight';
import { isListItem, planPaste } from './paste';

describe('offsets in UTF-16 units', () => {
  it('cuts the text into plain and highlighted stretches', () => {
    const text = 'завтра купить хлеб';
    expect(segments(text, [{ start: 0, end: 6, kind: 'date' }]).map((s) => [s.text, s.kind])).toEqual([
      ['завтра', 'date'],
      [' купить хлеб', null],
    ]);
  });

  it('counts an emoji as two units, as the parser does', () => {
    // "🎉 завтра": the emoji is a surrogate pair, so "завтра" starts at 3.
    const text = '🎉 завтра купить';
    expect(text.indexOf('завтра')).toBe(3);
    const s = segments(text, [{ start: 3, end: 9, kind: 'date' }]);
    expect(s.map((x) => x.text)).toEqual(['🎉 ', 'завтра', ' купить']);
  });

  it('drops spans outside the text or overlapping an earlier one', () => {
    const s = segments('abc def', [
      { start: 0, end: 3, kind: 'tag' },
      { start: 2, end: 5, kind: 'date' },
      { start: 6, end: 40, kind: 'time' },
    ]);
    expect(s.map((x) => [x.text, x.kind])).toEqual([
      ['abc', 'tag'],
      [' de', null],
      ['f', 'time'],
    ]);
    expect(segments('', [])).toEqual([{ start: 0, end: 0, text: '', kind: null }]);
  });

  it('locates an edit between the common prefix and suffix', () => {
    expect(locateEdit('abcdef', 'abXdef')).toEqual({ start: 2, end: 3, delta: 0 });
    expect(locateEdit('abc', 'abxyc')).toEqual({ start: 2, end: 2, delta: 2 });
    expect(locateEdit('aaaa', 'aaa')).toEqual({ start: 3, end: 4, delta: -1 });
  });

  it('keeps literal ranges before an edit, shifts those after it and drops those it touches', () => {
    const before = 'завтра купить хлеб';
    // Typing "!" at the very start moves both ranges on by one.
    expect(followRanges([[0, 6], [7, 13]], before, '!' + before)).toEqual([[1, 7], [8, 14]]);
    // Typing after "купить" keeps "завтра" and the range that ends where the edit starts.
    expect(followRanges([[0, 6], [7, 13]], before, 'завтра купить свежий хлеб')).toEqual([[0, 6], [7, 13]]);
    // Deleting a letter inside "завтра" drops its range.
    expect(followRanges([[0, 6], [7, 13]], before, 'завра купить хлеб')).toEqual([[6, 12]]);
    // An emoji typed before a range shifts it by two units.
    expect(followRanges([[0, 6]], 'завтра', '🎉завтра')).toEqual([[2, 8]]);
  });

  it('moves spans with the text while a parse is on its way', () => {
    const spans = [{ start: 7, end: 13, kind: 'date' }];
    expect(followEdit(spans, 'купить завтра', 'Купить завтра')).toEqual([{ start: 7, end: 13, kind: 'date' }]);
    expect(followEdit(spans, 'купить завтра', 'купить хлеб завтра')).toEqual([{ start: 12, end: 18, kind: 'date' }]);
  });

  it('turns a span into text only with the caret exactly at its end and more text after it', () => {
    const spans = [{ start: 0, end: 6, kind: 'date' }];
    expect(spanEndingAt(spans, 6, 6, 18)).toEqual(spans[0]);
    expect(spanEndingAt(spans, 5, 5, 18)).toBeNull();
    expect(spanEndingAt(spans, 3, 6, 18)).toBeNull(); // a selection
    expect(spanEndingAt(spans, 6, 6, 6)).toBeNull(); // the end of the whole text
    expect(addLiteral([[7, 9]], 0, 6)).toEqual([[0, 6], [7, 9]]);
    expect(addLiteral([[0, 6]], 0, 6)).toEqual([[0, 6]]);
  });
});

describe('completion', () => {
  const tags = [
    { id: '1', name: 'работа' },
    { id: '2', name: 'здоровье' },
    { id: '3', name: 'подработка' },
    { id: '4', name: 'Работа_дом' },
  ];

  it('finds the token after a trigger at the start or after white space', () => {
    expect(completionAt('#раб', 4)).toEqual({ trigger: '#', start: 0, end: 4, query: 'раб', mark: '#' });
    expect(completionAt('купить №здо', 11)).toEqual({ trigger: '№', start: 7, end: 11, query: 'здо', mark: '#' });
    expect(completionAt('позвонить @', 11)).toEqual({ trigger: '@', start: 10, end: 11, query: '', mark: '@' });
    expect(completionAt('mail@host', 9)).toBeNull();
    expect(completionAt('#раб бота', 9)).toBeNull();
    expect(completionAt('a #x-y_z', 8)?.query).toBe('x-y_z');
  });

  it('puts names starting with the typed part first, and shows at most six', () => {
    expect(suggest(tags, 'раб').map((t) => t.name)).toEqual(['работа', 'Работа_дом', 'подработка']);
    expect(suggest(tags, 'РАБОТА ДОМ').map((t) => t.id)).toEqual(['4']);
    const many = Array.from({ length: 10 }, (_, i) => ({ id: String(i), name: `тег${i}` }));
    expect(suggest(many, '')).toHaveLength(6);
    expect(normalizeName('Е\u0301ЛКА_Дом')).toBe('е\u0301лка дом'.normalize('NFC'));
  });

  it('inserts the full name with its mark and a space, caret after it', () => {
    const text = 'купить №здо хлеб';
    const token = completionAt(text, 11)!;
    expect(insertSuggestion(text, token, 'здоровье')).toEqual({ text: 'купить #здоровье хлеб', caret: 17 });
    const at = 'помыть @дом';
    expect(insertSuggestion(at, completionAt(at, 11)!, 'Домашние дела')).toEqual({ text: 'помыть @Домашние дела ', caret: 22 });
  });

  it('offers the sections of the project named before "/"', () => {
    const projects = [
      { id: 'h', name: 'Домашние дела', sections: [{ id: 'k', name: 'Кухня' }] },
      { id: 'd', name: 'дела', sections: [] },
    ];
    const text = 'помыть @домашние дела/ку';
    const token = sectionCompletionAt(text, text.length, projects)!;
    expect(token).toMatchObject({ trigger: '/', start: 7, query: 'ку', projectId: 'h', mark: '@Домашние дела/' });
    expect(insertSuggestion(text, token, 'Кухня')).toEqual({ text: 'помыть @Домашние дела/Кухня ', caret: 28 });
    expect(sectionCompletionAt('a/b', 3, projects)).toBeNull();
    expect(sectionCompletionAt('x@Домашние дела/', 16, projects)).toBeNull();
  });
});

describe('paste', () => {
  it('recognises list marks', () => {
    for (const line of ['- a', '* a', '• a', '– a', '— a', '1. a', '12) a', '[ ] a', '[x] a', '[X] a', '[] a', '  - a'])
      expect(isListItem(line), line).toBe(true);
    for (const line of ['-a', 'a - b', '1.a', '[y] a', 'текст']) expect(isListItem(line), line).toBe(false);
  });

  it('turns a heading with list items into subtasks', () => {
    expect(planPaste('Ремонт\n- купить краску\n- позвать мастера; договориться\n\n- убрать', 'подзадачи')).toEqual({
      kind: 'subtasks',
      text: 'Ремонт подзадачи: купить краску; позвать мастера, договориться; убрать',
    });
  });

  it('offers several tasks for plain lines and lists without a heading', () => {
    expect(planPaste('молоко\r\nхлеб\r\nсыр', 'subtasks')).toEqual({ kind: 'multiline', lines: ['молоко', 'хлеб', 'сыр'] });
    expect(planPaste('1. молоко\n2. хлеб', 'subtasks')).toEqual({ kind: 'multiline', lines: ['молоко', 'хлеб'] });
    expect(planPaste('одна строка', 'subtasks')).toEqual({ kind: 'plain' });
    expect(planPaste('строка\n\n  \n', 'subtasks')).toEqual({ kind: 'plain' });
  });
});

describe('drafts and examples', () => {
  it('keys a draft by the place', () => {
    expect(fieldKey({ projectId: 'p', sectionId: 's' }, true)).toBe('quick:u:{"projectId":"p","sectionId":"s"}');
    expect(draftKey(fieldKey({}, false))).toBe('vorsel.draft.quick::{}');
  });

  it('reads a stored draft, and an unreadable one as none', () => {
    expect(readDraftText('{"text":"купить","literal":[[0,6],[3,99],"x"]}')).toEqual({ text: 'купить', literal: [[0, 6]] });
    expect(readDraftText('{"text":"   "}')).toBeNull();
    expect(readDraftText('not json')).toBeNull();
    expect(readDraftText(null)).toBeNull();
  });

  it('draws a different example after each save', () => {
    for (const previous of EXAMPLES) {
      for (const r of [0, 0.5, 0.999999]) expect(drawExample(previous, () => r)).not.toBe(previous);
    }
  });
});

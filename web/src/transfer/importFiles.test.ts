import { describe, expect, it } from 'vitest';

import type { ImportSummary, TransferCalls } from './api';
import { maxFileBytes, readFiles } from './importFiles';
import type { ChosenFile } from './importFiles';

function file(name: string, text: string, size = text.length): ChosenFile {
  return { name, size, arrayBuffer: async () => new TextEncoder().encode(text).buffer as ArrayBuffer };
}

// An engine that answers each read with the counts so far, or fails for the names it is told.
function engine(failing: string[] = [], tasksPerFile = 2) {
  const log: string[] = [];
  let files = 0;
  const calls: TransferCalls = {
    async read(name, bytes, importId) {
      log.push(`read ${name} ${new TextDecoder().decode(bytes)} into ${importId ?? 'new'}`);
      if (failing.includes(name)) throw new Error('unreadable');
      files += 1;
      return { import: importId ?? 'imp-1', tasks: files * tasksPerFile, projects: files, skipped: 0 } satisfies ImportSummary;
    },
    async discard(importId) {
      log.push(`discard ${importId}`);
    },
    run: async () => null,
    exportCsv: async () => ({ name: '', type: '', text: '' }),
    exportMarkdown: async () => ({ name: '', type: '', text: '' }),
    printPage: async () => ({ title: '', html: '' }),
  };
  return { calls, log };
}

describe('reading the chosen files', () => {
  it('adds every file to one import and ends with the counts of all of them', async () => {
    const { calls, log } = engine();
    const outcome = await readFiles([file('a.csv', 'A'), file('b.csv', 'B')], calls);
    expect(outcome).toEqual({ kind: 'ready', summary: { import: 'imp-1', tasks: 4, projects: 2, skipped: 0 } });
    expect(log).toEqual(['read a.csv A into new', 'read b.csv B into imp-1']);
  });

  it('stops at the first file the engine cannot read', async () => {
    const { calls, log } = engine(['b.csv']);
    const outcome = await readFiles([file('a.csv', 'A'), file('b.csv', 'B'), file('c.csv', 'C')], calls);
    expect(outcome).toEqual({ kind: 'unreadable' });
    expect(log).toEqual(['read a.csv A into new', 'read b.csv B into imp-1']);
  });

  it('never sends a file over the size limit and drops what was read before it', async () => {
    const { calls, log } = engine();
    const outcome = await readFiles([file('a.csv', 'A'), file('huge.csv', 'x', maxFileBytes + 1)], calls);
    expect(outcome).toEqual({ kind: 'unreadable' });
    expect(log).toEqual(['read a.csv A into new', 'discard imp-1']);
  });

  it('tells files without open tasks apart and drops their import', async () => {
    const { calls, log } = engine([], 0);
    expect(await readFiles([file('done.csv', 'D')], calls)).toEqual({ kind: 'empty' });
    expect(log).toEqual(['read done.csv D into new', 'discard imp-1']);
  });
});

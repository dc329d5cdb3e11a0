// Reading the chosen files one by one into one import. The engine reads and counts; this only
// carries the bytes over and decides what the user is shown next.
import type { ImportSummary, TransferCalls } from './api';

// The largest file the engine reads (and the bridge carries in one message).
export const maxFileBytes = 20 * 1024 * 1024;

export interface ChosenFile {
  name: string;
  size: number;
  arrayBuffer(): Promise<ArrayBuffer>;
}

export type ReadOutcome =
  | { kind: 'ready'; summary: ImportSummary }
  // Some file is not one of the three formats, is damaged or too large: nothing is kept.
  | { kind: 'unreadable' }
  // The files hold no open task.
  | { kind: 'empty' }
  | { kind: 'nothing' };

export async function readFiles(files: readonly ChosenFile[], calls: TransferCalls): Promise<ReadOutcome> {
  let summary: ImportSummary | undefined;
  const drop = () => {
    if (summary) void calls.discard(summary.import).catch(() => {});
  };
  for (const file of files) {
    if (file.size > maxFileBytes) {
      drop();
      return { kind: 'unreadable' };
    }
    try {
      const bytes = new Uint8Array(await file.arrayBuffer());
      // A failed read ends the import on the engine's side too.
      summary = await calls.read(file.name, bytes, summary?.import);
    } catch {
      return { kind: 'unreadable' };
    }
  }
  if (!summary) return { kind: 'nothing' };
  if (summary.tasks === 0) {
    drop();
    return { kind: 'empty' };
  }
  return { kind: 'ready', summary };
}

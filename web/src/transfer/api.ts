// The engine calls of import and export, as the data section makes them.
import type { Bridge } from '../bridge';
import { toBase64 } from '../bridge/protocol';

// What the files of one import hold so far.
export interface ImportSummary {
  import: string;
  tasks: number;
  projects: number;
  skipped: number;
}

export interface ImportDone {
  count: number;
  message: string;
}

export interface ExportedFile {
  name: string;
  type: string;
  text: string;
}

export interface PrintablePage {
  title: string;
  html: string;
}

export interface ImportProgress {
  import: string;
  done: number;
  total: number;
}

export interface TransferCalls {
  read(name: string, bytes: Uint8Array, importId?: string): Promise<ImportSummary>;
  discard(importId: string): Promise<unknown>;
  run(importId: string): Promise<ImportDone | null>;
  exportCsv(): Promise<ExportedFile>;
  exportMarkdown(): Promise<ExportedFile>;
  printPage(): Promise<PrintablePage>;
}

export function transferCalls(b: Bridge): TransferCalls {
  return {
    read: (name, bytes, importId) => b.call<ImportSummary>('transfer.read', { name, bytes: toBase64(bytes), import: importId ?? null }),
    discard: (importId) => b.call('transfer.discard', { import: importId }),
    run: (importId) => b.call<ImportDone | null>('transfer.import', { import: importId }),
    exportCsv: () => b.call<ExportedFile>('transfer.exportCsv'),
    exportMarkdown: () => b.call<ExportedFile>('transfer.exportMarkdown'),
    printPage: () => b.call<PrintablePage>('transfer.printPage'),
  };
}

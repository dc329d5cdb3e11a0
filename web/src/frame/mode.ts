// The window mode, chosen once from the page's query by substring test, in this order.
export type WindowMode = 'quick-add' | 'mini-timer' | 'text-file' | 'main';

export function windowMode(query: string): WindowMode {
  if (query.includes('quick-add')) return 'quick-add';
  if (query.includes('mini-timer')) return 'mini-timer';
  if (query.includes('text-file')) return 'text-file';
  return 'main';
}

// The main frame runs as the notes window when its query says so.
export function notesAppMode(query: string): boolean {
  return query.includes('notes-app');
}

// The notes part of the pages: what other parts mount.
export { NotesPage } from './NotesPage';
export { ProjectNotes } from './ProjectNotes';
export { SearchPalette } from './SearchPalette';
export { NotesSettings } from './NotesSettings';
export { useNoteHandOver } from './handover';
export { useNotesWindowFeedback } from './NotesWindow';
export { requestOpenNote } from './openRequest';
export { CloudLookSettings } from './cloud/CloudSettings';

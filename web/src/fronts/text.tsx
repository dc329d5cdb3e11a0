// A text window's front: the notepad editor.
export { mountTextWindow } from '../text-window/mount';

// The quick-add window's front.
export { mountQuickWindow } from '../quick-window/mount';

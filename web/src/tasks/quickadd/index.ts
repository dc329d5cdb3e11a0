export { QuickAddField, QUICK_ADD_EVENT } from './QuickAddField';
export type { QuickAddContext } from './QuickAddField';

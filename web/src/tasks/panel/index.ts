export { TaskPanel } from './TaskPanel';
export { DatePicker } from './DatePicker';
export { TimeInput, DurationInput } from './inputs';

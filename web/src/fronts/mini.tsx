// The mini focus-timer window's front.
export { mountMiniTimer } from '../mini-timer/mount';

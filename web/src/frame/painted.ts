import type { Bridge } from '../bridge';
import { commands } from '../bridge';

// Tells the host once the first frame with content has been painted.
export function painted(b: Bridge): void {
  requestAnimationFrame(() =>
    requestAnimationFrame(() => {
      commands(b)
        .pagePainted()
        .catch(() => {});
    }),
  );
}

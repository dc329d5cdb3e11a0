// The keys that act on rows go to the task page on screen. The page claims them while it is shown;
// a later claim (the page that replaced it) wins until it lets go.
import type { KeyCommand } from './keys';

type Handler = (command: KeyCommand) => boolean;

const claims: Handler[] = [];

export const activeKeys = {
  claim(handler: Handler): () => void {
    claims.push(handler);
    return () => {
      const at = claims.lastIndexOf(handler);
      if (at >= 0) claims.splice(at, 1);
    };
  },
  // True when the page did something with the command.
  run(command: KeyCommand): boolean {
    const handler = claims[claims.length - 1];
    return handler ? handler(command) : false;
  },
};

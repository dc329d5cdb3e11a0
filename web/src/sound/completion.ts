// Completing a task plays the completion cue when the action says so (a silent completion, or one
// that failed, says not to). The cue never holds up or fails the completion.
import { sound } from './sound';

export function withCompletionCue<T>(completion: Promise<T>): Promise<T> {
  return completion.then((result) => {
    if ((result as { sound?: unknown } | null)?.sound === true) void sound.playCompletionCue().catch(() => {});
    return result;
  });
}

// The few pictures of the notes pages that the shared icon set does not have.
import type { JSX } from 'preact';

import { LineIcon } from '../ui/Icon';

const paths: Record<string, JSX.Element> = {
  lock: (
    <>
      <rect x="5" y="11" width="14" height="9" rx="2" />
      <path d="M8 11V8a4 4 0 0 1 8 0v3" />
    </>
  ),
  pin: <path d="M9 4h6l-1 5 3 3v1H7v-1l3-3-1-5zM12 13v7" />,
  search: (
    <>
      <circle cx="11" cy="11" r="6" />
      <path d="M20 20l-4.5-4.5" />
    </>
  ),
  cloud: <path d="M7 18h10a4 4 0 0 0 .6-7.95A6 6 0 0 0 6.1 11.1 3.5 3.5 0 0 0 7 18z" />,
  ring: <circle cx="12" cy="12" r="4" />,
};

export function NoteIcon({ name, size = 18, class: extra }: { name: keyof typeof paths | string; size?: number; class?: string }) {
  return (
    <LineIcon size={size} class={extra}>
      {paths[name] ?? null}
    </LineIcon>
  );
}

// Whether a kind of motion runs: the appearance marks the document root with the motion level
// ("full" only when every animation is on and the system does not ask for less) and the kinds
// turned off one by one.
import { useEffect, useState } from 'preact/hooks';

export function motionKindOn(kind: string, root: HTMLElement = document.documentElement): boolean {
  if (root.getAttribute('data-motion') === 'reduced') return false;
  const off = (root.getAttribute('data-motion-off') ?? '').split(/\s+/);
  return !off.includes(kind);
}

export function useMotionKind(kind: string): boolean {
  const [on, setOn] = useState(() => motionKindOn(kind));
  useEffect(() => {
    const root = document.documentElement;
    const observer = new MutationObserver(() => setOn(motionKindOn(kind)));
    observer.observe(root, { attributes: true, attributeFilter: ['data-motion', 'data-motion-off'] });
    setOn(motionKindOn(kind));
    return () => observer.disconnect();
  }, [kind]);
  return on;
}

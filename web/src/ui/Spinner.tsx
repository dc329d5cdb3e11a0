export function Spinner({ size = 18, label }: { size?: number; label?: string }) {
  return (
    <span class="vo-spinner" style={{ width: `${size}px`, height: `${size}px` }} role={label ? 'status' : undefined} aria-label={label} />
  );
}

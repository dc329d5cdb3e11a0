// Drawing arithmetic of the cloud: the camera and its transform, zooming around a point, the
// floating wobble of each note and the shape of a link line. Where notes stand and which lines
// exist come from the engine ("notes.cloud"); this only turns them into pixels.

export interface Camera {
  cx: number;
  cy: number;
  zoom: number;
}

export interface Point {
  x: number;
  y: number;
}

export const minZoom = 0.3;
export const maxZoom = 2;
export const cameraKey = 'vorsel:cloudCamera';

export function clampZoom(zoom: number): number {
  return Math.min(maxZoom, Math.max(minZoom, zoom));
}

// A stored camera, or null when it is not JSON with three finite numbers.
export function parseCamera(text: string | null | undefined): Camera | null {
  if (!text) return null;
  try {
    const v = JSON.parse(text) as Record<string, unknown>;
    if (!v || typeof v !== 'object') return null;
    const { cx, cy, zoom } = v;
    if (typeof cx !== 'number' || typeof cy !== 'number' || typeof zoom !== 'number') return null;
    if (!Number.isFinite(cx) || !Number.isFinite(cy) || !Number.isFinite(zoom)) return null;
    return { cx, cy, zoom: clampZoom(zoom) };
  } catch {
    return null;
  }
}

// The camera that shows the left-most and top-most note edges 60 px from the view's edges; with no
// notes the canvas origin sits at the view's top-left corner.
export function fitCamera(corners: Point[], width: number, height: number): Camera {
  if (corners.length === 0) return { cx: width / 2, cy: height / 2, zoom: 1 };
  let minX = Infinity;
  let minY = Infinity;
  for (const p of corners) {
    if (p.x < minX) minX = p.x;
    if (p.y < minY) minY = p.y;
  }
  return { cx: minX - 60 + width / 2, cy: minY - 60 + height / 2, zoom: 1 };
}

// Where the canvas origin is drawn (whole device pixels); a canvas point (x, y) is drawn at
// (tx + x × zoom, ty + y × zoom).
export function viewTranslation(camera: Camera, width: number, height: number, ratio = 1): Point {
  const snap = (v: number) => Math.round(v * ratio) / ratio;
  return { x: snap(width / 2 - camera.cx * camera.zoom), y: snap(height / 2 - camera.cy * camera.zoom) };
}

// The camera after zooming by `factor` around a point `s` pixels from the view centre: the canvas
// point under it stays under it.
export function zoomAround(camera: Camera, factor: number, s: Point = { x: 0, y: 0 }): Camera {
  const zoom = clampZoom(camera.zoom * factor);
  const px = camera.cx + s.x / camera.zoom;
  const py = camera.cy + s.y / camera.zoom;
  return { cx: px - s.x / zoom, cy: py - s.y / zoom, zoom };
}

// The wheel's zoom factor: stronger for a touchpad pinch (the wheel with Ctrl).
export function wheelFactor(deltaY: number, ctrl: boolean): number {
  return Math.exp(-deltaY * (ctrl ? 0.01 : 0.0015));
}

// ---- Floating ----------------------------------------------------------------------------------

export interface Wobble {
  riseMs: number;
  rise: number;
  driftMs: number;
  drift: number;
  offsetMs: number;
}

// A note's own wobble, stable for its id.
export function wobbleOf(id: string): Wobble {
  let h = 0;
  for (const ch of id) h = (Math.imul(h, 31) + (ch.codePointAt(0) ?? 0)) >>> 0;
  const f = (shift: number, n: number) => ((h >>> shift) % n) / n;
  return {
    riseMs: 3600 + f(0, 7) * 1800,
    rise: 3 + f(4, 5) * 2,
    driftMs: 5200 + f(8, 7) * 2400,
    drift: 1.5 + f(12, 5) * 1.5,
    offsetMs: f(16, 11) * 7000,
  };
}

export interface Float {
  x: number;
  y: number;
  tilt: number;
}

// The offset and tilt of a note at animation time `t` ms, with the look's speed (percent) and range.
export function floatAt(w: Wobble, t: number, speed: number, range: number): Float {
  const u = (t * speed) / 100 + w.offsetMs;
  const S = (period: number, phase: number) => Math.sin((2 * Math.PI * u) / period + phase);
  const x = range * 0.8 * (w.drift / 3) * S(2 * w.driftMs, 1.3);
  const y = range * (0.75 * (w.rise / 5) * S(2 * w.riseMs, 0) + 0.25 * S(1.7 * w.driftMs, 0.6));
  const tilt = Math.max(-2.5, Math.min(2.5, (range / 10) * 1.1 * S(2.6 * w.driftMs, 2.1)));
  return { x, y, tilt };
}

// ---- Lines -------------------------------------------------------------------------------------

export type LinkStyle = 'curveDashed' | 'curve' | 'straight' | 'straightDashed' | 'dotted' | 'elbow';
export const linkStyles: LinkStyle[] = ['curveDashed', 'curve', 'straight', 'straightDashed', 'dotted', 'elbow'];

// The path between two centres in a link style.
export function linkPath(style: LinkStyle, a: Point, b: Point): string {
  const ax = round2(a.x);
  const ay = round2(a.y);
  const bx = round2(b.x);
  const by = round2(b.y);
  const my = round2((a.y + b.y) / 2);
  switch (style) {
    case 'straight':
    case 'straightDashed':
      return `M${ax} ${ay}L${bx} ${by}`;
    case 'elbow':
      return `M${ax} ${ay}V${my}H${bx}V${by}`;
    default:
      return `M${ax} ${ay}C${ax} ${my} ${bx} ${my} ${bx} ${by}`;
  }
}

// The stroke of a link style: dash pattern and cap.
export function linkStroke(style: LinkStyle, dashes: [string, string] = ['6 5', '0.1 7']): { dash: string | undefined; cap: 'round' | 'butt' } {
  if (style === 'curveDashed' || style === 'straightDashed') return { dash: dashes[0], cap: 'butt' };
  if (style === 'dotted') return { dash: dashes[1], cap: 'round' };
  return { dash: undefined, cap: 'butt' };
}

function round2(v: number): number {
  return Math.round(v * 100) / 100;
}

// The link lines of the cloud, drawn on one canvas the size of the view: only the lines that cross
// the view are drawn, in the link style, and a press is matched to the line under it. A canvas keeps
// a moving note or a floating cloud from re-laying-out and repainting every line, as one vector
// layer of thousands of paths would.
import type { LinkStyle, Point } from './geometry';
import { linkStroke } from './geometry';

export interface Line {
  a: Point;
  b: Point;
  opacity: number;
  width: number;
  // A straight segment whatever the style (the line being drawn from a card's edge).
  straight?: boolean;
}

export interface LineView {
  // Canvas point (0, 0) is drawn at (tx, ty); one unit is `zoom` pixels.
  tx: number;
  ty: number;
  zoom: number;
  width: number;
  height: number;
}

// Points along a line in a style, enough for hit testing.
export function linePoints(style: LinkStyle, a: Point, b: Point, steps = 24): Point[] {
  if (style === 'straight' || style === 'straightDashed') return [a, b];
  const my = (a.y + b.y) / 2;
  if (style === 'elbow') return [a, { x: a.x, y: my }, { x: b.x, y: my }, b];
  const out: Point[] = [];
  for (let i = 0; i <= steps; i++) {
    const t = i / steps;
    const u = 1 - t;
    // Control points above the start and above the end, at the middle height.
    const x = u * u * u * a.x + 3 * u * u * t * a.x + 3 * u * t * t * b.x + t * t * t * b.x;
    const y = u * u * u * a.y + 3 * u * u * t * my + 3 * u * t * t * my + t * t * t * b.y;
    out.push({ x, y });
  }
  return out;
}

function segmentDistance(p: Point, a: Point, b: Point): number {
  const dx = b.x - a.x;
  const dy = b.y - a.y;
  const len = dx * dx + dy * dy;
  const t = len === 0 ? 0 : Math.max(0, Math.min(1, ((p.x - a.x) * dx + (p.y - a.y) * dy) / len));
  return Math.hypot(p.x - (a.x + t * dx), p.y - (a.y + t * dy));
}

// How far a canvas point is from a line.
export function distanceToLine(style: LinkStyle, a: Point, b: Point, p: Point): number {
  const pts = linePoints(style, a, b);
  let best = Infinity;
  for (let i = 1; i < pts.length; i++) best = Math.min(best, segmentDistance(p, pts[i - 1], pts[i]));
  return best;
}

// Draws `lines` (canvas units) onto `ctx`, skipping those wholly outside the view.
export function drawLines(ctx: CanvasRenderingContext2D, view: LineView, ratio: number, style: LinkStyle, colour: string, lines: Line[]): void {
  ctx.setTransform(1, 0, 0, 1, 0, 0);
  ctx.clearRect(0, 0, ctx.canvas.width, ctx.canvas.height);
  ctx.setTransform(ratio * view.zoom, 0, 0, ratio * view.zoom, ratio * view.tx, ratio * view.ty);
  const left = -view.tx / view.zoom;
  const top = -view.ty / view.zoom;
  const right = left + view.width / view.zoom;
  const bottom = top + view.height / view.zoom;
  const stroke = linkStroke(style);
  ctx.setLineDash(stroke.dash ? stroke.dash.split(' ').map(Number) : []);
  ctx.lineCap = stroke.cap;
  ctx.strokeStyle = colour;
  for (const l of lines) {
    if (Math.max(l.a.x, l.b.x) < left || Math.min(l.a.x, l.b.x) > right || Math.max(l.a.y, l.b.y) < top || Math.min(l.a.y, l.b.y) > bottom) continue;
    ctx.globalAlpha = l.opacity;
    ctx.lineWidth = l.width;
    ctx.beginPath();
    ctx.moveTo(l.a.x, l.a.y);
    const my = (l.a.y + l.b.y) / 2;
    if (l.straight || style === 'straight' || style === 'straightDashed') ctx.lineTo(l.b.x, l.b.y);
    else if (style === 'elbow') {
      ctx.lineTo(l.a.x, my);
      ctx.lineTo(l.b.x, my);
      ctx.lineTo(l.b.x, l.b.y);
    } else ctx.bezierCurveTo(l.a.x, my, l.b.x, my, l.b.x, l.b.y);
    ctx.stroke();
  }
  ctx.globalAlpha = 1;
}

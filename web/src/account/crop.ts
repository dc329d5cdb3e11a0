// The avatar crop view's geometry: a picture under a circle of 260 pixels. At zoom 1 the picture's
// shorter side fills the circle; zoom runs from 1 to 4, keeps the point under the circle's centre in
// place, and the picture never leaves a gap inside the circle. Saving takes the square under the
// circle and draws it into 256 × 256 pixels.

export const cropSize = 260;
export const outputSize = 256;
export const minZoom = 1;
export const maxZoom = 4;
export const wheelStep = 1.1;
export const jpegQuality = 0.85;

export interface Picture {
  width: number;
  height: number;
}

// Where the picture lies: its top-left corner relative to the circle's box, in screen pixels.
export interface View {
  zoom: number;
  x: number;
  y: number;
}

export function scaleOf(picture: Picture, zoom: number): number {
  return (cropSize / Math.min(picture.width, picture.height)) * zoom;
}

function clamp(value: number, low: number, high: number): number {
  return Math.min(high, Math.max(low, value));
}

// Keeps the picture over the whole circle.
export function settle(picture: Picture, view: View): View {
  const zoom = clamp(view.zoom, minZoom, maxZoom);
  const s = scaleOf(picture, zoom);
  return {
    zoom,
    x: clamp(view.x, cropSize - picture.width * s, 0),
    y: clamp(view.y, cropSize - picture.height * s, 0),
  };
}

export function centred(picture: Picture): View {
  const s = scaleOf(picture, 1);
  return { zoom: 1, x: (cropSize - picture.width * s) / 2, y: (cropSize - picture.height * s) / 2 };
}

export function moved(picture: Picture, view: View, dx: number, dy: number): View {
  return settle(picture, { ...view, x: view.x + dx, y: view.y + dy });
}

// A new zoom with the point under the circle's centre kept there.
export function zoomed(picture: Picture, view: View, zoom: number): View {
  const next = clamp(zoom, minZoom, maxZoom);
  const before = scaleOf(picture, view.zoom);
  const after = scaleOf(picture, next);
  const centre = cropSize / 2;
  const px = (centre - view.x) / before;
  const py = (centre - view.y) / before;
  return settle(picture, { zoom: next, x: centre - px * after, y: centre - py * after });
}

// One wheel notch: up zooms in by 1.1, down zooms out by 1.1.
export function wheeled(picture: Picture, view: View, deltaY: number): View {
  if (deltaY === 0) return view;
  return zoomed(picture, view, deltaY < 0 ? view.zoom * wheelStep : view.zoom / wheelStep);
}

// The square of the picture under the circle, in picture pixels.
export interface Square {
  sx: number;
  sy: number;
  side: number;
}

export function cropSquare(picture: Picture, view: View): Square {
  const s = scaleOf(picture, view.zoom);
  const side = Math.min(Math.min(picture.width, picture.height), cropSize / s);
  return {
    side,
    sx: clamp(-view.x / s, 0, picture.width - side),
    sy: clamp(-view.y / s, 0, picture.height - side),
  };
}

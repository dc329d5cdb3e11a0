import { describe, expect, it } from 'vitest';

import { centred, cropSize, cropSquare, maxZoom, moved, scaleOf, wheeled, zoomed } from './crop';
import type { Picture, View } from './crop';

const wide: Picture = { width: 1040, height: 520 };
const tall: Picture = { width: 300, height: 900 };

// The picture covers the whole circle box.
function covers(p: Picture, v: View): boolean {
  const s = scaleOf(p, v.zoom);
  return v.x <= 1e-9 && v.y <= 1e-9 && v.x + p.width * s >= cropSize - 1e-9 && v.y + p.height * s >= cropSize - 1e-9;
}

describe('crop view', () => {
  it('fills the circle with the shorter side at zoom 1, centred', () => {
    const v = centred(wide);
    expect(scaleOf(wide, 1)).toBe(0.5);
    expect(v).toEqual({ zoom: 1, x: -130, y: 0 });
    expect(cropSquare(wide, v)).toEqual({ sx: 260, sy: 0, side: 520 });
    const t = centred(tall);
    expect(t.x).toBe(0);
    expect(t.y).toBeCloseTo(-260);
  });

  it('never leaves a gap when dragged', () => {
    let v = centred(wide);
    v = moved(wide, v, 500, 40);
    expect(v).toEqual({ zoom: 1, x: 0, y: 0 });
    v = moved(wide, v, -5000, -5000);
    expect(v.x).toBe(cropSize - 1040 * 0.5);
    expect(v.y).toBe(0);
    expect(covers(wide, v)).toBe(true);
  });

  it('keeps the point under the centre while zooming, within 1 to 4', () => {
    const v = zoomed(wide, centred(wide), 2);
    const s = scaleOf(wide, 2);
    // The centre of the circle still shows the picture's middle.
    expect((cropSize / 2 - v.x) / s).toBeCloseTo(520);
    expect((cropSize / 2 - v.y) / s).toBeCloseTo(260);
    expect(zoomed(wide, v, 9).zoom).toBe(maxZoom);
    expect(zoomed(wide, v, 0.2).zoom).toBe(1);
    // Zooming out from a corner pulls the picture back over the circle.
    const corner = moved(wide, zoomed(wide, centred(wide), 4), 10_000, 10_000);
    expect(covers(wide, zoomed(wide, corner, 1))).toBe(true);
  });

  it('steps the wheel by 1.1', () => {
    const v = wheeled(wide, centred(wide), -100);
    expect(v.zoom).toBeCloseTo(1.1);
    expect(wheeled(wide, v, 100).zoom).toBeCloseTo(1);
    expect(wheeled(wide, centred(wide), 100).zoom).toBe(1);
  });

  it('saves the square under the circle, inside the picture', () => {
    const v = zoomed(wide, centred(wide), 2);
    const square = cropSquare(wide, v);
    expect(square.side).toBeCloseTo(260);
    expect(square.sx).toBeCloseTo(390);
    expect(square.sy).toBeCloseTo(130);
    const far = moved(wide, v, -100_000, -100_000);
    const edge = cropSquare(wide, far);
    expect(edge.sx + edge.side).toBeCloseTo(1040);
    expect(edge.sy + edge.side).toBeCloseTo(520);
    // A small picture: the side is at most the shorter side.
    const small: Picture = { width: 100, height: 80 };
    expect(cropSquare(small, centred(small)).side).toBe(80);
  });
});

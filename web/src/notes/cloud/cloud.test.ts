import { describe, expect, it } from 'vitest';

import { mediaTypeOf, sniffMediaType } from './backdrop';
import { distanceToLine } from './lines';
import { clampZoom, fitCamera, floatAt, linkPath, linkStroke, parseCamera, viewTranslation, wobbleOf, zoomAround } from './geometry';

describe('cloud camera', () => {
  it('uses a stored camera only when it holds three finite numbers, zoom clamped', () => {
    const cases: [string | null, unknown][] = [
      ['{"cx":10,"cy":-5,"zoom":1.5}', { cx: 10, cy: -5, zoom: 1.5 }],
      ['{"cx":0,"cy":0,"zoom":9}', { cx: 0, cy: 0, zoom: 2 }],
      ['{"cx":0,"cy":0,"zoom":0.01}', { cx: 0, cy: 0, zoom: 0.3 }],
      ['{"cx":"1","cy":0,"zoom":1}', null],
      ['{"cx":1,"cy":0}', null],
      ['{"cx":1e400,"cy":0,"zoom":1}', null],
      ['null', null],
      ['not json', null],
      [null, null],
    ];
    for (const [text, camera] of cases) expect(parseCamera(text), String(text)).toEqual(camera);
  });

  it('fits the top-left notes 60 px from the edges, or puts the origin at the corner', () => {
    expect(fitCamera([{ x: 100, y: 40 }, { x: -20, y: 300 }], 800, 600)).toEqual({ cx: -20 - 60 + 400, cy: 40 - 60 + 300, zoom: 1 });
    const empty = fitCamera([], 800, 600);
    expect(viewTranslation(empty, 800, 600)).toEqual({ x: 0, y: 0 });
  });

  it('zooms around the pointer, keeping the canvas point under it, within 30%…200%', () => {
    const camera = { cx: 500, cy: 300, zoom: 1 };
    const s = { x: -400, y: 120 };
    const under = (c: typeof camera) => ({ x: c.cx + s.x / c.zoom, y: c.cy + s.y / c.zoom });
    for (const factor of [1.2, 1 / 1.2, 50, 0.001]) {
      const next = zoomAround(camera, factor, s);
      expect(next.zoom).toBe(clampZoom(factor));
      expect(under(next).x).toBeCloseTo(under(camera).x, 9);
      expect(under(next).y).toBeCloseTo(under(camera).y, 9);
    }
  });
});

describe('cloud drawing', () => {
  it('gives each note a stable wobble whose tilt stays within 2.5 degrees', () => {
    const w = wobbleOf('0190e7c5-aaaa-7bbb-8ccc-000000000001');
    expect(wobbleOf('0190e7c5-aaaa-7bbb-8ccc-000000000001')).toEqual(w);
    expect(w.riseMs).toBeGreaterThanOrEqual(3600);
    expect(w.riseMs).toBeLessThan(5400);
    let widest = 0;
    for (let t = 0; t < 20000; t += 37) {
      const f = floatAt(w, t, 300, 40);
      widest = Math.max(widest, Math.abs(f.tilt));
      expect(Math.abs(f.y)).toBeLessThanOrEqual(40);
    }
    expect(widest).toBe(2.5);
    expect(floatAt(w, 0, 100, 10)).toEqual(floatAt(w, 0, 300, 10));
  });

  it('draws each link style between two centres', () => {
    const a = { x: 0, y: 0 };
    const b = { x: 100, y: 50 };
    expect(linkPath('straight', a, b)).toBe('M0 0L100 50');
    expect(linkPath('elbow', a, b)).toBe('M0 0V25H100V50');
    expect(linkPath('curveDashed', a, b)).toBe('M0 0C0 25 100 25 100 50');
    expect(linkStroke('straightDashed')).toEqual({ dash: '6 5', cap: 'butt' });
    expect(linkStroke('dotted')).toEqual({ dash: '0.1 7', cap: 'round' });
    expect(linkStroke('curve').dash).toBeUndefined();
  });

  it('finds a press on a line in its own style', () => {
    const a = { x: 0, y: 0 };
    const b = { x: 100, y: 200 };
    // The curves pass the middle of the two centres; the elbow turns at the middle height.
    expect(distanceToLine('curve', a, b, { x: 50, y: 100 })).toBeLessThan(0.5);
    expect(distanceToLine('elbow', a, b, { x: 50, y: 103 })).toBeCloseTo(3, 6);
    expect(distanceToLine('straight', a, b, { x: 100, y: 0 })).toBeCloseTo(Math.sqrt(8000), 6);
    expect(distanceToLine('elbow', a, b, { x: 100, y: 0 })).toBeCloseTo(100, 6);
  });
});

describe('cloud backdrop', () => {
  it('names the media type from the file, its extension or its first bytes', () => {
    expect(mediaTypeOf('clip.MOV', '')).toBe('video/quicktime');
    expect(mediaTypeOf('a.webp', '')).toBe('image/webp');
    expect(mediaTypeOf('a.bin', 'image/png')).toBe('image/png');
    expect(mediaTypeOf('noext', '')).toBe('');
    expect(sniffMediaType(new Uint8Array([0, 0, 0, 0x18, 0x66, 0x74, 0x79, 0x70]))).toBe('video/mp4');
    expect(sniffMediaType(new Uint8Array([0x1a, 0x45, 0xdf, 0xa3, 1, 2, 3, 4]))).toBe('video/webm');
    expect(sniffMediaType(new Uint8Array([0x89, 0x50, 0x4e, 0x47]))).toBe('');
  });
});

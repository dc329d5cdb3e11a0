// The live background of the cloud: drifting dots that join with faint lines when close, in the
// theme's accent text colour, shifted by a quarter of the camera's movement. At most 30 frames a
// second, a pixel ratio of at most 2 and 110 dots; standing still when that motion is off.
import type { RefObject } from 'preact';
import { useEffect, useRef } from 'preact/hooks';

import type { Camera } from './geometry';
import { viewTranslation } from './geometry';

const tick = 1000 / 30;
const reach = 120;

export function CloudSky({ camera, viewport, moving }: { camera: RefObject<Camera | null>; viewport: RefObject<HTMLDivElement | null>; moving: boolean }) {
  const canvas = useRef<HTMLCanvasElement>(null);
  useEffect(() => {
    const el = canvas.current;
    const view = viewport.current;
    const ctx = el?.getContext('2d');
    if (!el || !view || !ctx) return;
    let xs = new Float32Array(0);
    let ys = new Float32Array(0);
    let vx = new Float32Array(0);
    let vy = new Float32Array(0);
    let rs = new Float32Array(0);
    let w = 0;
    let h = 0;
    let colour = '';
    let colourAt = -Infinity;
    let last = performance.now();
    let drawnAt = -Infinity;
    let seen = '';
    let raf = 0;

    const seed = () => {
      const n = Math.max(24, Math.min(110, Math.round((w * h) / 11000)));
      xs = new Float32Array(n);
      ys = new Float32Array(n);
      vx = new Float32Array(n);
      vy = new Float32Array(n);
      rs = new Float32Array(n);
      for (let i = 0; i < n; i++) {
        xs[i] = Math.random() * w;
        ys[i] = Math.random() * h;
        const angle = Math.random() * Math.PI * 2;
        const speed = 0.15 + Math.random() * 0.45;
        vx[i] = Math.cos(angle) * speed;
        vy[i] = Math.sin(angle) * speed;
        rs[i] = 0.8 + Math.random() * 1.6;
      }
    };

    const frame = (now: number) => {
      raf = requestAnimationFrame(frame);
      const ratio = Math.min(2, devicePixelRatio || 1);
      const width = view.clientWidth;
      const height = view.clientHeight;
      const resized = width !== w || height !== h;
      if (resized) {
        w = width;
        h = height;
        el.width = Math.round(w * ratio);
        el.height = Math.round(h * ratio);
        seed();
      }
      const c = camera.current;
      const tr = c ? viewTranslation(c, w, h) : { x: 0, y: 0 };
      const key = `${tr.x} ${tr.y}`;
      const cameraMoved = key !== seen;
      const due = moving && now - drawnAt >= tick;
      if (!resized && !cameraMoved && !due) return;
      seen = key;
      if (moving) {
        const steps = Math.min(100, now - last) / tick;
        for (let i = 0; i < xs.length; i++) {
          xs[i] = (xs[i] + vx[i] * steps + w) % w;
          ys[i] = (ys[i] + vy[i] * steps + h) % h;
        }
      }
      last = now;
      drawnAt = now;
      if (now - colourAt > 1000) {
        colour = getComputedStyle(el).getPropertyValue('--vo-accent-text').trim() || '#888';
        colourAt = now;
      }
      const shiftX = (((tr.x / 4) % w) + w) % w;
      const shiftY = (((tr.y / 4) % h) + h) % h;
      ctx.setTransform(ratio, 0, 0, ratio, 0, 0);
      ctx.clearRect(0, 0, w, h);
      ctx.fillStyle = colour;
      ctx.strokeStyle = colour;
      ctx.lineWidth = 1;
      const n = xs.length;
      const px = new Float32Array(n);
      const py = new Float32Array(n);
      for (let i = 0; i < n; i++) {
        px[i] = (xs[i] + shiftX) % w;
        py[i] = (ys[i] + shiftY) % h;
      }
      for (let i = 0; i < n; i++) {
        for (let j = i + 1; j < n; j++) {
          const dx = px[i] - px[j];
          const dy = py[i] - py[j];
          const d2 = dx * dx + dy * dy;
          if (d2 >= reach * reach) continue;
          ctx.globalAlpha = (1 - Math.sqrt(d2) / reach) * 0.55;
          ctx.beginPath();
          ctx.moveTo(px[i], py[i]);
          ctx.lineTo(px[j], py[j]);
          ctx.stroke();
        }
      }
      ctx.globalAlpha = 0.85;
      for (let i = 0; i < n; i++) {
        ctx.beginPath();
        ctx.arc(px[i], py[i], rs[i], 0, Math.PI * 2);
        ctx.fill();
      }
      ctx.globalAlpha = 1;
    };
    raf = requestAnimationFrame(frame);
    return () => cancelAnimationFrame(raf);
  }, [moving]);
  return <canvas class="vo-cloud__sky" ref={canvas} aria-hidden="true" data-cloud-sky />;
}

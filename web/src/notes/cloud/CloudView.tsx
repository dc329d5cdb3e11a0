// The cloud space of the notes page: an endless canvas with the cloud notes as cards or graph dots,
// the lines between linked notes, the camera (drag the empty canvas to pan, the wheel to zoom),
// dragging notes (dropping one onto another pins it there), linking from a card's edge dots,
// floating, the backdrop and the open note's panel.
//
// The engine says where notes stand and which lines exist; a gesture is drawn straight onto the
// elements once per animation frame and handed to the engine when the pointer is released, so
// panning, zooming and dragging never re-render the notes.
import { useEffect, useLayoutEffect, useMemo, useRef, useState } from 'preact/hooks';

import { useApp } from '../../frame/app';
import { useI18n } from '../../frame/i18n';
import { Icon } from '../../ui/Icon';
import { NoteEditor } from '../NoteEditor';
import { useLatestLive } from '../live';
import type { CloudNoteView, CloudSceneView } from './api';
import type { LayerHandlers, Pending, Side } from './CloudLayer';
import { CloudLayer, neighbourhood, placeWith } from './CloudLayer';
import { cloudCalls } from './api';
import { CloudBackdrop, useCloudBackdrop } from './backdrop';
import { CloudSky } from './CloudSky';
import type { Camera, Float, Point, Wobble } from './geometry';
import { fitCamera, floatAt, parseCamera, viewTranslation, wheelFactor, wobbleOf, zoomAround } from './geometry';
import { useMotionKind } from './motion';
import type { Line } from './lines';
import { distanceToLine, drawLines } from './lines';
import './cloud.css';

interface Props {
  // The note open in the side panel.
  openId: string | null;
  // Opens a note (focusing its title when asked), or closes the panel with null.
  onOpen(id: string | null, focusTitle?: boolean): void;
  focusTitle?: boolean;
  // Filled with the function that makes a note at the view centre (the page's "new note" button).
  createSlot: { current: (() => void) | null };
}

// A press that moves less than this is a click.
const clickSlop = 5;
const panelMax = 520;
const fonts: Record<string, string | undefined> = {
  app: undefined,
  inter: "'Inter Variable', 'Inter', system-ui, sans-serif",
  system: "system-ui, -apple-system, 'Segoe UI', Roboto, sans-serif",
  serif: "Georgia, 'Times New Roman', 'Noto Serif', serif",
  mono: "'JetBrains Mono Variable', 'JetBrains Mono', ui-monospace, Consolas, monospace",
};

interface Drag {
  id: string;
  pointer: number;
  start: Point;
  moved: boolean;
  cancelled: boolean;
  group: string[];
  base: Map<string, Point>;
  offset: Point;
  target: string | null;
}

interface LinkGesture {
  from: string;
  pointer: number;
  start: Point;
  at?: Point;
  target: string | null;
}

// Keeps a pointer's moves coming to `el` (a pointer that is already gone cannot be captured).
function capture(el: Element, pointerId: number): void {
  try {
    el.setPointerCapture(pointerId);
  } catch {
    // The gesture still works while the pointer stays over the element.
  }
}

function panelWidth(viewWidth: number): number {
  return Math.min(panelMax, viewWidth * 0.92);
}

export function CloudView({ openId, onOpen, focusTitle = false, createSlot }: Props) {
  const app = useApp();
  const { t } = useI18n();
  const calls = useMemo(() => cloudCalls(app.bridge), [app.bridge]);
  const scene = useLatestLive<CloudSceneView>('notes.cloud', {});
  const floating = useMotionKind('cloudFloat');
  const sky = useMotionKind('cloudSky');
  const backdrop = useCloudBackdrop();

  const viewport = useRef<HTMLDivElement>(null);
  const world = useRef<HTMLDivElement>(null);
  const items = useRef(new Map<string, HTMLElement>());
  const linesCanvas = useRef<HTMLCanvasElement>(null);
  const lineColour = useRef({ value: '', at: -Infinity });
  const camera = useRef<Camera | null>(null);
  const stored = useRef<Camera | null | undefined>(undefined);
  const drag = useRef<Drag | null>(null);
  const linking = useRef<LinkGesture | null>(null);
  const floats = useRef(new Map<string, Float>());
  const sceneRef = useRef<CloudSceneView | undefined>(undefined);
  const [zoom, setZoom] = useState(1);
  const [ready, setReady] = useState(false);
  const [hover, setHover] = useState<string | null>(null);
  const [selectedLink, setSelectedLink] = useState<number | null>(null);
  const [pending, setPending] = useState<Pending | null>(null);
  const [dragging, setDragging] = useState(false);
  sceneRef.current = scene;
  // The canvas is on screen once the first scene came.
  const shown = !!scene;

  const byId = useMemo(() => new Map((scene?.notes ?? []).map((n) => [n.id, n])), [scene]);
  const wobbles = useMemo(() => new Map<string, Wobble>((scene?.notes ?? []).map((n) => [n.id, wobbleOf(n.id)])), [scene]);

  const placeOf = (n: CloudNoteView): Point => placeWith(pending, n);
  const placeRef = useRef(placeOf);
  placeRef.current = placeOf;

  // The elements gestures move, found again whenever the layer may have been drawn anew.
  useLayoutEffect(() => {
    const layer = world.current;
    items.current.clear();
    if (!layer) return;
    for (const el of layer.querySelectorAll<HTMLElement>('[data-cloud-note]')) items.current.set(el.dataset.cloudNote!, el);
  }, [scene, pending, openId, hover]);

  // ---- Camera ---------------------------------------------------------------------------------

  const frame = useRef(0);
  const saveTimer = useRef<ReturnType<typeof setTimeout>>(undefined);
  const commitTimer = useRef<ReturnType<typeof setTimeout>>(undefined);

  const applyCamera = () => {
    const c = camera.current;
    const el = viewport.current;
    if (!c || !el || !world.current) return;
    const tr = viewTranslation(c, el.clientWidth, el.clientHeight, Math.min(2, devicePixelRatio || 1));
    world.current.style.transform = `translate(${tr.x}px, ${tr.y}px) scale(${c.zoom})`;
    // The grid moves with the camera (written on the viewport alone: nothing inside restyles).
    const step = 28 * c.zoom;
    el.style.backgroundSize = `${step}px ${step}px`;
    el.style.backgroundPosition = `${tr.x}px ${tr.y}px`;
    drawLinesNow();
  };
  const scheduleCamera = () => {
    if (frame.current) return;
    frame.current = requestAnimationFrame(() => {
      frame.current = 0;
      applyCamera();
    });
  };
  const saveCamera = () => {
    clearTimeout(saveTimer.current);
    if (camera.current) void calls.writeCamera(JSON.stringify(camera.current));
  };
  // The gesture is over: the zoom shown on the button follows, and the camera is kept a little later.
  const commitCamera = () => {
    if (!camera.current) return;
    setZoom(camera.current.zoom);
    clearTimeout(saveTimer.current);
    saveTimer.current = setTimeout(saveCamera, 300);
  };

  const [storedRead, setStoredRead] = useState(0);
  useEffect(() => {
    let current = true;
    void calls.readCamera().then((text) => {
      if (!current) return;
      stored.current = parseCamera(text);
      setStoredRead((n) => n + 1);
    });
    return () => {
      current = false;
      cancelAnimationFrame(frame.current);
      clearTimeout(commitTimer.current);
      // The camera is kept when the cloud closes, a gesture in progress included.
      if (camera.current) void calls.writeCamera(JSON.stringify(camera.current));
      clearTimeout(saveTimer.current);
    };
  }, []);

  // The first camera: the stored one, else one that shows the notes from their top-left.
  useLayoutEffect(() => {
    if (camera.current || stored.current === undefined || !scene || !viewport.current) return;
    const el = viewport.current;
    camera.current = stored.current ?? fitCamera(scene.notes.map((n) => ({ x: n.x, y: n.y })), el.clientWidth, el.clientHeight);
    applyCamera();
    commitCamera();
    setReady(true);
  }, [scene, storedRead]);

  useEffect(() => {
    const el = viewport.current;
    if (!el) return;
    const observer = new ResizeObserver(() => scheduleCamera());
    observer.observe(el);
    return () => observer.disconnect();
  }, [shown]);

  const zoomBy = (factor: number) => {
    if (!camera.current) return;
    camera.current = zoomAround(camera.current, factor);
    applyCamera();
    commitCamera();
  };

  // The wheel zooms around the pointer; the page never scrolls under the cloud.
  useEffect(() => {
    const el = viewport.current;
    if (!el) return;
    const onWheel = (e: WheelEvent) => {
      e.preventDefault();
      if (!camera.current) return;
      const r = el.getBoundingClientRect();
      const s = { x: e.clientX - r.left - r.width / 2, y: e.clientY - r.top - r.height / 2 };
      camera.current = zoomAround(camera.current, wheelFactor(e.deltaY, e.ctrlKey), s);
      scheduleCamera();
      clearTimeout(commitTimer.current);
      commitTimer.current = setTimeout(commitCamera, 150);
    };
    el.addEventListener('wheel', onWheel, { passive: false });
    return () => el.removeEventListener('wheel', onWheel);
  }, [shown]);

  // The canvas point under a pointer.
  const canvasPoint = (clientX: number, clientY: number): Point => {
    const el = viewport.current!;
    const c = camera.current!;
    const r = el.getBoundingClientRect();
    const tr = viewTranslation(c, el.clientWidth, el.clientHeight, Math.min(2, devicePixelRatio || 1));
    return { x: (clientX - r.left - tr.x) / c.zoom, y: (clientY - r.top - tr.y) / c.zoom };
  };

  // ---- Lines ----------------------------------------------------------------------------------

  const size = scene?.item ?? { width: 220, height: 120 };
  const centreOf = (id: string, extra?: Point): Point | null => {
    const n = byIdRef.current.get(id);
    if (!n) return null;
    const p = placeRef.current(n);
    const f = floats.current.get(id);
    const s = sceneRef.current?.item ?? size;
    return { x: p.x + s.width / 2 + (f?.x ?? 0) + (extra?.x ?? 0), y: p.y + s.height / 2 + (f?.y ?? 0) + (extra?.y ?? 0) };
  };
  const byIdRef = useRef(byId);
  byIdRef.current = byId;

  const hoverRef = useRef<string | null>(null);
  hoverRef.current = scene?.look.view === 'graph' ? hover : null;
  const selectedRef = useRef<number | null>(null);
  selectedRef.current = selectedLink;

  // Draws every line that crosses the view, where its notes stand this frame.
  const drawLinesNow = () => {
    linesFrame.current = 0;
    const canvas = linesCanvas.current;
    const el = viewport.current;
    const c = camera.current;
    const s = sceneRef.current;
    if (!canvas || !el || !c || !s) return;
    const ratio = Math.min(2, devicePixelRatio || 1);
    const w = el.clientWidth;
    const h = el.clientHeight;
    if (canvas.width !== Math.round(w * ratio) || canvas.height !== Math.round(h * ratio)) {
      canvas.width = Math.round(w * ratio);
      canvas.height = Math.round(h * ratio);
    }
    const ctx = canvas.getContext('2d');
    if (!ctx) return;
    const now = performance.now();
    if (now - lineColour.current.at > 1000) {
      lineColour.current = { value: getComputedStyle(el).getPropertyValue('--cloud-link').trim() || '#888', at: now };
    }
    const d = drag.current;
    const offsetOf = (id: string) => (d && d.moved && !d.cancelled && d.base.has(id) ? d.offset : undefined);
    const near = hoverRef.current ? neighbourhood(hoverRef.current, s.links) : null;
    const fade = (id: string) => (near && !near.has(id) ? 0.25 : 1);
    const lines: Line[] = [];
    if (s.look.lines) {
      s.links.forEach((l, i) => {
        const a = centreOf(l.from, offsetOf(l.from));
        const b = centreOf(l.to, offsetOf(l.to));
        if (!a || !b) return;
        const picked = selectedRef.current === i;
        lines.push({ a, b, opacity: (picked ? 0.95 : s.look.linkOpacity / 100) * Math.min(fade(l.from), fade(l.to)), width: s.look.linkWidth + (picked ? 1 : 0) });
      });
    }
    const g = linking.current;
    if (g?.at) lines.push({ a: g.start, b: g.at, opacity: 0.9, width: s.look.linkWidth, straight: true });
    const tr = viewTranslation(c, w, h, ratio);
    drawLines(ctx, { tx: tr.x, ty: tr.y, zoom: c.zoom, width: w, height: h }, ratio, s.linkStyle, lineColour.current.value, lines);
  };
  const linesFrame = useRef(0);
  const requestLines = () => {
    if (!linesFrame.current) linesFrame.current = requestAnimationFrame(drawLinesNow);
  };
  useEffect(() => () => cancelAnimationFrame(linesFrame.current), []);
  useLayoutEffect(() => {
    lineColour.current.at = -Infinity;
    requestLines();
  }, [scene, pending, hover, selectedLink]);

  // The stored line under a canvas point, if any (within 7 px either side).
  const lineAt = (p: Point): number | null => {
    const s = sceneRef.current;
    const c = camera.current;
    if (!s || !c || !s.look.lines) return null;
    let best: number | null = null;
    let bestDistance = 7 / c.zoom;
    s.links.forEach((l, i) => {
      if (!l.stored) return;
      const a = centreOf(l.from);
      const b = centreOf(l.to);
      if (!a || !b) return;
      const d = distanceToLine(s.linkStyle, a, b, p);
      if (d <= bestDistance) {
        best = i;
        bestDistance = d;
      }
    });
    return best;
  };

  // ---- Floating -------------------------------------------------------------------------------

  const floatOn = floating && !!scene;
  useEffect(() => {
    if (!floatOn) return;
    let raf = 0;
    const start = performance.now();
    const step = (now: number) => {
      raf = requestAnimationFrame(step);
      const s = sceneRef.current;
      if (!s) return;
      const graph = s.look.view === 'graph';
      const d = drag.current;
      const t = now - start;
      // Only what can be seen floats: notes out of view keep their last offset until they come in.
      const c = camera.current;
      const view = viewport.current;
      if (!c || !view) return;
      const margin = 60;
      const left = c.cx - view.clientWidth / 2 / c.zoom - s.item.width - margin;
      const right = c.cx + view.clientWidth / 2 / c.zoom + margin;
      const top = c.cy - view.clientHeight / 2 / c.zoom - s.item.height - margin;
      const bottom = c.cy + view.clientHeight / 2 / c.zoom + margin;
      const moved: string[] = [];
      for (const n of s.notes) {
        const at = placeRef.current(n);
        if (at.x < left || at.x > right || at.y < top || at.y > bottom) continue;
        const el = items.current.get(n.id);
        const w = wobbles.get(n.id);
        if (!el || !w) continue;
        if (d && d.moved && !d.cancelled && d.base.has(n.id)) {
          floats.current.delete(n.id);
          continue;
        }
        const f = floatAt(w, t, s.look.floatSpeed, s.look.floatRange);
        floats.current.set(n.id, f);
        el.style.translate = `${f.x.toFixed(2)}px ${f.y.toFixed(2)}px`;
        if (!graph) el.style.rotate = `${f.tilt.toFixed(2)}deg`;
        moved.push(n.id);
      }
      drawLinesNow();
    };
    raf = requestAnimationFrame(step);
    return () => {
      cancelAnimationFrame(raf);
      // Stopping the animation takes every offset away.
      floats.current.clear();
      for (const el of items.current.values()) {
        el.style.translate = '';
        el.style.rotate = '';
      }
      requestLines();
    };
  }, [floatOn, wobbles]);

  // ---- Dragging notes -------------------------------------------------------------------------

  // The dragged note and every cloud note pinned to it, and to those, and so on.
  const groupOf = (id: string): string[] => {
    const s = sceneRef.current!;
    const linkedFrom = new Map<string, string[]>();
    for (const l of s.links) {
      if (!l.stored) continue;
      let list = linkedFrom.get(l.to);
      if (!list) linkedFrom.set(l.to, (list = []));
      list.push(l.from);
    }
    const group = [id];
    const seen = new Set(group);
    for (let i = 0; i < group.length; i++) {
      for (const from of linkedFrom.get(group[i]) ?? []) {
        if (!seen.has(from)) {
          seen.add(from);
          group.push(from);
        }
      }
    }
    return group;
  };

  // The first other note (not in `exclude`) whose box holds the point.
  const noteAt = (p: Point, exclude: (id: string) => boolean): string | null => {
    const s = sceneRef.current!;
    for (const n of s.notes) {
      if (exclude(n.id)) continue;
      const at = placeRef.current(n);
      const f = floats.current.get(n.id);
      const x = at.x + (f?.x ?? 0);
      const y = at.y + (f?.y ?? 0);
      if (p.x >= x && p.x <= x + s.item.width && p.y >= y && p.y <= y + s.item.height) return n.id;
    }
    return null;
  };

  const markTarget = (was: string | null, now: string | null) => {
    if (was === now) return;
    if (was) items.current.get(was)?.classList.remove('is-target');
    if (now) items.current.get(now)?.classList.add('is-target');
  };

  const paintDrag = () => {
    const d = drag.current;
    if (!d || d.cancelled) return;
    for (const id of d.group) {
      const el = items.current.get(id);
      if (!el) continue;
      el.style.translate = `${d.offset.x}px ${d.offset.y}px`;
      el.style.rotate = '';
    }
    drawLinesNow();
  };
  const dragFrame = useRef(0);

  const endDrag = (d: Drag) => {
    drag.current = null;
    setDragging(false);
    cancelAnimationFrame(dragFrame.current);
    dragFrame.current = 0;
    markTarget(d.target, null);
  };

  const onItemPointerDown = (e: PointerEvent, n: CloudNoteView) => {
    if (e.button !== 0 || !sceneRef.current) return;
    e.stopPropagation();
    capture(e.currentTarget as Element, e.pointerId);
    setSelectedLink(null);
    drag.current = {
      id: n.id,
      pointer: e.pointerId,
      start: { x: e.clientX, y: e.clientY },
      moved: false,
      cancelled: false,
      group: [n.id],
      base: new Map(),
      offset: { x: 0, y: 0 },
      target: null,
    };
  };

  const onItemPointerMove = (e: PointerEvent) => {
    const d = drag.current;
    if (!d || d.pointer !== e.pointerId || d.cancelled || !camera.current) return;
    const dx = e.clientX - d.start.x;
    const dy = e.clientY - d.start.y;
    if (!d.moved) {
      if (Math.hypot(dx, dy) < clickSlop) return;
      d.moved = true;
      d.group = groupOf(d.id);
      for (const id of d.group) {
        const n = byIdRef.current.get(id);
        if (n) d.base.set(id, placeRef.current(n));
        floats.current.delete(id);
      }
      setDragging(true);
    }
    d.offset = { x: dx / camera.current.zoom, y: dy / camera.current.zoom };
    const s = sceneRef.current!;
    const at = d.base.get(d.id)!;
    const centre = { x: at.x + d.offset.x + s.item.width / 2, y: at.y + d.offset.y + s.item.height / 2 };
    const target = noteAt(centre, (id) => d.base.has(id));
    markTarget(d.target, target);
    d.target = target;
    if (!dragFrame.current) {
      dragFrame.current = requestAnimationFrame(() => {
        dragFrame.current = 0;
        paintDrag();
      });
    }
  };

  const onItemPointerUp = (e: PointerEvent, n: CloudNoteView) => {
    const d = drag.current;
    if (!d || d.pointer !== e.pointerId) return;
    endDrag(d);
    if (d.cancelled) return;
    if (!d.moved) {
      onOpen(n.id);
      return;
    }
    // The notes stay where they were dropped until the engine's answer places them.
    for (const id of d.group) {
      const el = items.current.get(id);
      const base = d.base.get(id);
      if (!el || !base) continue;
      el.style.translate = '';
      el.style.left = `${base.x + d.offset.x}px`;
      el.style.top = `${base.y + d.offset.y}px`;
    }
    const mine: Pending = { base: d.base, offset: d.offset };
    setPending(mine);
    void calls.drop(d.id, d.offset.x, d.offset.y, d.target).then(
      (r) => !r?.ok && setPending((p) => (p === mine ? null : p)),
      () => setPending((p) => (p === mine ? null : p)),
    );
  };

  // A new scene: a drop waiting for its answer ends once one of its notes moved; a drag whose note
  // was moved meanwhile (by sync or another window) ends on that place without a jump back.
  useLayoutEffect(() => {
    if (!scene) return;
    if (pending) {
      for (const [id, base] of pending.base) {
        const n = byId.get(id);
        if (!n || n.x !== base.x || n.y !== base.y) {
          setPending(null);
          break;
        }
      }
    }
    const d = drag.current;
    if (d && d.moved && !d.cancelled) {
      const movedAway = d.group.some((id) => {
        const n = byId.get(id);
        const base = d.base.get(id);
        return !n || !base || n.x !== base.x || n.y !== base.y;
      });
      if (movedAway) {
        d.cancelled = true;
        for (const id of d.group) {
          const el = items.current.get(id);
          if (el) el.style.translate = '';
        }
        endDrag(d);
      }
    }
    requestLines();
  }, [scene, pending]);

  // ---- Linking from a card's edge ------------------------------------------------------------

  const onDotPointerDown = (e: PointerEvent, n: CloudNoteView, side: Side) => {
    if (e.button !== 0 || !sceneRef.current) return;
    e.stopPropagation();
    capture(e.currentTarget as Element, e.pointerId);
    const s = sceneRef.current;
    const p = placeOf(n);
    const f = floats.current.get(n.id);
    const x = p.x + (f?.x ?? 0);
    const y = p.y + (f?.y ?? 0);
    const w = s.item.width;
    const h = s.item.height;
    const start = {
      top: { x: x + w / 2, y },
      right: { x: x + w, y: y + h / 2 },
      bottom: { x: x + w / 2, y: y + h },
      left: { x, y: y + h / 2 },
    }[side];
    linking.current = { from: n.id, pointer: e.pointerId, start, target: null };
    setDragging(true);
  };
  const onDotPointerMove = (e: PointerEvent) => {
    const g = linking.current;
    if (!g || g.pointer !== e.pointerId || !camera.current) return;
    const p = canvasPoint(e.clientX, e.clientY);
    g.at = p;
    requestLines();
    const target = noteAt(p, (id) => id === g.from);
    markTarget(g.target, target);
    g.target = target;
  };
  const onDotPointerUp = (e: PointerEvent) => {
    const g = linking.current;
    if (!g || g.pointer !== e.pointerId) return;
    e.stopPropagation();
    linking.current = null;
    setDragging(false);
    markTarget(g.target, null);
    requestLines();
    if (g.target) void calls.link(g.from, g.target);
  };

  // ---- Panning and new notes ------------------------------------------------------------------

  const pan = useRef<{ pointer: number; start: Point; from: Camera } | null>(null);
  const onCanvasPointerDown = (e: PointerEvent) => {
    if (e.button !== 0 || !camera.current) return;
    if ((e.target as Element).closest('button')) return;
    if (viewport.current) capture(viewport.current, e.pointerId);
    pan.current = { pointer: e.pointerId, start: { x: e.clientX, y: e.clientY }, from: camera.current };
    viewport.current?.classList.add('is-panning');
  };
  const onCanvasPointerMove = (e: PointerEvent) => {
    const p = pan.current;
    if (!p || p.pointer !== e.pointerId) return;
    const z = p.from.zoom;
    camera.current = { cx: p.from.cx - (e.clientX - p.start.x) / z, cy: p.from.cy - (e.clientY - p.start.y) / z, zoom: z };
    scheduleCamera();
  };
  const onCanvasPointerUp = (e: PointerEvent) => {
    const p = pan.current;
    if (!p || p.pointer !== e.pointerId) return;
    pan.current = null;
    viewport.current?.classList.remove('is-panning');
    // A press that did not move is a click: it picks the stored line under it, or none.
    if (Math.hypot(e.clientX - p.start.x, e.clientY - p.start.y) < clickSlop) {
      setSelectedLink(lineAt(canvasPoint(e.clientX, e.clientY)));
      return;
    }
    commitCamera();
  };
  const onDoubleClick = (e: MouseEvent) => {
    if (!camera.current || (e.target as Element).closest('button, [data-cloud-note]')) return;
    const p = canvasPoint(e.clientX, e.clientY);
    void calls.create(p.x, p.y, 'pointer').then((made) => made && onOpen(made.id, true));
  };

  createSlot.current = () => {
    const el = viewport.current;
    const c = camera.current;
    if (!el || !c) return;
    const shift = openId ? panelWidth(el.clientWidth) / 2 / c.zoom : 0;
    void calls.create(c.cx, c.cy, 'centre', shift).then((made) => made && onOpen(made.id, true));
  };
  useEffect(
    () => () => {
      createSlot.current = null;
    },
    [],
  );

  // The layer's handlers stay the same object, so that a gesture's re-render skips the notes.
  const latest = useRef<LayerHandlers>(null as unknown as LayerHandlers);
  latest.current = {
    itemDown: onItemPointerDown,
    itemMove: onItemPointerMove,
    itemUp: onItemPointerUp,
    dotDown: onDotPointerDown,
    dotMove: onDotPointerMove,
    dotUp: onDotPointerUp,
    open: (id) => onOpen(id),
    hover: (id, on) => setHover((h) => (on ? id : h === id ? null : h)),
  };
  const handlers = useMemo<LayerHandlers>(
    () => ({
      itemDown: (e, n) => latest.current.itemDown(e, n),
      itemMove: (e) => latest.current.itemMove(e),
      itemUp: (e, n) => latest.current.itemUp(e, n),
      dotDown: (e, n, side) => latest.current.dotDown(e, n, side),
      dotMove: (e) => latest.current.dotMove(e),
      dotUp: (e) => latest.current.dotUp(e),
      open: (id) => latest.current.open(id),
      hover: (id, on) => latest.current.hover(id, on),
    }),
    [],
  );

  // ---- Drawing --------------------------------------------------------------------------------

  if (!scene) return <div class="vo-cloud" data-cloud aria-busy="true" />;
  const look = scene.look;
  const graph = look.view === 'graph';
  const vars: Record<string, string> = {};
  if (look.background) vars['--cloud-bg'] = look.background;
  if (look.cardColor) vars['--cloud-card'] = look.cardColor;
  if (look.titleColor) vars['--cloud-title'] = look.titleColor;
  if (look.textColor) vars['--cloud-text'] = look.textColor;
  if (look.linkColor) vars['--cloud-link'] = look.linkColor;
  if (look.nodeColor) vars['--cloud-node'] = look.nodeColor;
  const font = fonts[look.font];

  const centre = (id: string) => {
    const n = byId.get(id)!;
    const p = placeOf(n);
    return { x: p.x + size.width / 2, y: p.y + size.height / 2 };
  };
  const selected = selectedLink !== null ? scene.links[selectedLink] : null;
  // The lines drawn, as "from>to" (kept on the canvas for whoever checks the drawing).
  const drawn = look.lines ? scene.links.filter((l) => byId.has(l.from) && byId.has(l.to)).map((l) => `${l.from}>${l.to}`).join(' ') : '';
  const panelOpen = !!openId;
  const backdropOn = !!backdrop;

  return (
    <div
      class={`vo-cloud${graph ? ' is-graph' : ' is-cards'}${scene.glow ? ' has-glow' : ''}${dragging ? ' is-dragging' : ''}${backdropOn ? ' has-backdrop' : ''}${!backdropOn && !scene.live ? ' has-grid' : ''}`}
      style={{ ...vars, fontFamily: font }}
      data-cloud
      data-cloud-view={look.view}
      data-cloud-ready={ready || undefined}
      data-zoom={Math.round(zoom * 100)}
    >
      <div
        class="vo-cloud__viewport"
        ref={viewport}
        data-cloud-canvas
        onPointerDown={onCanvasPointerDown}
        onPointerMove={onCanvasPointerMove}
        onPointerUp={onCanvasPointerUp}
        onPointerCancel={onCanvasPointerUp}
        onDblClick={onDoubleClick}
      >
        {backdrop && <CloudBackdrop backdrop={backdrop} />}
        {!backdrop && scene.live && <CloudSky camera={camera} viewport={viewport} moving={sky} />}
        <canvas class="vo-cloud__links" ref={linesCanvas} aria-hidden="true" data-cloud-lines={drawn} />
        <div class="vo-cloud__world" ref={world}>
          <CloudLayer scene={scene} pending={pending} openId={openId} hover={graph ? hover : null} linkFrom={t('notes.linkFrom')} on={handlers} />
          {selected && look.lines && byId.has(selected.from) && byId.has(selected.to) && (
            <button
              type="button"
              class="vo-cloud__unlink"
              style={unlinkPlace(centre(selected.from), centre(selected.to))}
              title={t('notes.unlink')}
              aria-label={t('notes.unlink')}
              data-cloud-unlink
              onClick={() => {
                setSelectedLink(null);
                void calls.unlink(selected.from, selected.to);
              }}
            >
              <Icon name="close" size={14} />
            </button>
          )}
        </div>
      </div>
      {scene.notes.length === 0 && (
        <div class="vo-cloud__empty" data-cloud-empty>
          <p class="vo-cloud__empty-title">{t('notes.cloudEmpty')}</p>
          <p class="vo-cloud__empty-body">{t('notes.cloudEmptyBody')}</p>
        </div>
      )}
      {!panelOpen && (
        <div class="vo-cloud__overlay">
          <div class="vo-cloud__zoom" role="group">
            <button type="button" class="vo-cloud__zoom-button" title={t('notes.zoomOut')} aria-label={t('notes.zoomOut')} data-cloud-zoom="out" onClick={() => zoomBy(1 / 1.2)}>
              −
            </button>
            <button type="button" class="vo-cloud__zoom-button is-value" title={t('notes.zoomReset')} aria-label={t('notes.zoomReset')} data-cloud-zoom="reset" onClick={() => zoomBy(1 / (camera.current?.zoom ?? 1))}>
              {Math.round(zoom * 100)}%
            </button>
            <button type="button" class="vo-cloud__zoom-button" title={t('notes.zoomIn')} aria-label={t('notes.zoomIn')} data-cloud-zoom="in" onClick={() => zoomBy(1.2)}>
              +
            </button>
          </div>
          {scene.notes.length >= 2 &&
            (scene.hintHidden ? (
              <button type="button" class="vo-cloud__hint-show" data-cloud-hint-show onClick={() => void calls.setHintHidden(false)}>
                {t('notes.cloudHintShow')}
              </button>
            ) : (
              <p class="vo-cloud__hint" data-cloud-hint>
                {t('notes.cloudHint')}{' '}
                <button type="button" class="vo-cloud__hint-hide" onClick={() => void calls.setHintHidden(true)}>
                  {t('notes.cloudHintHide')}
                </button>
              </p>
            ))}
        </div>
      )}
      {openId && (
        <aside class="vo-cloud-panel" data-cloud-panel>
          <button type="button" class="vo-cloud-panel__close" title={t('task.close')} aria-label={t('task.close')} data-cloud-panel-close onClick={() => onOpen(null)}>
            <Icon name="close" size={16} />
          </button>
          <NoteEditor key={openId} noteId={openId} focusTitle={focusTitle} onGone={() => onOpen(null)} />
        </aside>
      )}
    </div>
  );
}

function unlinkPlace(a: Point, b: Point): Record<string, string> {
  return { left: `${(a.x + b.x) / 2}px`, top: `${(a.y + b.y) / 2}px` };
}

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
import type { CloudLinkView, CloudNoteView, CloudSceneView } from './api';
import { cloudCalls } from './api';
import { CloudBackdrop, useCloudBackdrop } from './backdrop';
import { CloudSky } from './CloudSky';
import type { Camera, Float, Point, Wobble } from './geometry';
import { fitCamera, floatAt, linkPath, linkStroke, parseCamera, viewTranslation, wheelFactor, wobbleOf, zoomAround } from './geometry';
import { useMotionKind } from './motion';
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
  target: string | null;
}

interface Pending {
  base: Map<string, Point>;
  offset: Point;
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
  const paths = useRef(new Map<number, SVGPathElement[]>());
  const gestureLine = useRef<SVGPathElement>(null);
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

  const byId = useMemo(() => new Map((scene?.notes ?? []).map((n) => [n.id, n])), [scene]);
  const linksOf = useMemo(() => {
    const m = new Map<string, number[]>();
    (scene?.links ?? []).forEach((l, i) => {
      for (const id of [l.from, l.to]) {
        let list = m.get(id);
        if (!list) m.set(id, (list = []));
        list.push(i);
      }
    });
    return m;
  }, [scene]);
  const wobbles = useMemo(() => new Map<string, Wobble>((scene?.notes ?? []).map((n) => [n.id, wobbleOf(n.id)])), [scene]);

  // Where a note stands now: the engine's place, plus the offset of a drop still on its way.
  const placeOf = (n: CloudNoteView): Point => {
    const base = pending?.base.get(n.id);
    return base ? { x: base.x + pending!.offset.x, y: base.y + pending!.offset.y } : { x: n.x, y: n.y };
  };
  const placeRef = useRef(placeOf);
  placeRef.current = placeOf;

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
    const step = 28 * c.zoom;
    el.style.setProperty('--cloud-grid', `${step}px`);
    el.style.setProperty('--cloud-grid-x', `${tr.x}px`);
    el.style.setProperty('--cloud-grid-y', `${tr.y}px`);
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
  }, []);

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
  }, []);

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

  // Rewrites the lines of the given notes (all when none given) in place.
  const redrawLines = (only?: Iterable<string>) => {
    const s = sceneRef.current;
    if (!s || !s.look.lines) return;
    const d = drag.current;
    const offsetOf = (id: string) => (d && d.moved && !d.cancelled && d.base.has(id) ? d.offset : undefined);
    const indices = new Set<number>();
    if (only) {
      for (const id of only) for (const i of linksOfRef.current.get(id) ?? []) indices.add(i);
    }
    const list = only ? indices : s.links.keys();
    for (const i of list) {
      const l = s.links[i];
      const els = paths.current.get(i);
      if (!l || !els) continue;
      const a = centreOf(l.from, offsetOf(l.from));
      const b = centreOf(l.to, offsetOf(l.to));
      if (!a || !b) continue;
      const dPath = linkPath(s.linkStyle, a, b);
      for (const p of els) p.setAttribute('d', dPath);
    }
  };
  const linksOfRef = useRef(linksOf);
  linksOfRef.current = linksOf;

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
      for (const n of s.notes) {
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
      }
      redrawLines();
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
      redrawLines();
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
    redrawLines(d.group);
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
    (e.currentTarget as HTMLElement).setPointerCapture?.(e.pointerId);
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
    redrawLines();
  }, [scene, pending]);

  // ---- Linking from a card's edge ------------------------------------------------------------

  const onDotPointerDown = (e: PointerEvent, n: CloudNoteView, side: 'top' | 'right' | 'bottom' | 'left') => {
    if (e.button !== 0 || !sceneRef.current) return;
    e.stopPropagation();
    (e.currentTarget as HTMLElement).setPointerCapture?.(e.pointerId);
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
    gestureLine.current?.setAttribute('d', `M${g.start.x} ${g.start.y}L${p.x} ${p.y}`);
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
    gestureLine.current?.setAttribute('d', '');
    if (g.target) void calls.link(g.from, g.target);
  };

  // ---- Panning and new notes ------------------------------------------------------------------

  const pan = useRef<{ pointer: number; start: Point; from: Camera } | null>(null);
  const onCanvasPointerDown = (e: PointerEvent) => {
    if (e.button !== 0 || !camera.current) return;
    if ((e.target as Element).closest('button, [data-cloud-link-hit], .vo-cloud-panel')) return;
    viewport.current?.setPointerCapture?.(e.pointerId);
    pan.current = { pointer: e.pointerId, start: { x: e.clientX, y: e.clientY }, from: camera.current };
    viewport.current?.classList.add('is-panning');
    setSelectedLink(null);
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
    commitCamera();
  };
  const onDoubleClick = (e: MouseEvent) => {
    if (!camera.current || (e.target as Element).closest('button, [data-cloud-note], [data-cloud-link-hit], .vo-cloud-panel')) return;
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

  // ---- Drawing --------------------------------------------------------------------------------

  if (!scene) return <div class="vo-cloud" data-cloud aria-busy="true" />;
  const look = scene.look;
  const graph = look.view === 'graph';
  const style = scene.linkStyle;
  const stroke = linkStroke(style);
  const neighbours = hover && graph ? neighbourhood(hover, scene.links) : null;
  const fade = (id: string) => (neighbours && !neighbours.has(id) ? 0.25 : 1);
  const vars: Record<string, string> = {};
  if (look.background) vars['--cloud-bg'] = look.background;
  if (look.cardColor) vars['--cloud-card'] = look.cardColor;
  if (look.titleColor) vars['--cloud-title'] = look.titleColor;
  if (look.textColor) vars['--cloud-text'] = look.textColor;
  if (look.linkColor) vars['--cloud-link'] = look.linkColor;
  if (look.nodeColor) vars['--cloud-node'] = look.nodeColor;
  const font = fonts[look.font];

  // The lines' drawing area: 2000 units past the outermost notes.
  let minX = 0;
  let minY = 0;
  let maxX = 0;
  let maxY = 0;
  scene.notes.forEach((n, i) => {
    const p = placeOf(n);
    if (i === 0 || p.x < minX) minX = p.x;
    if (i === 0 || p.y < minY) minY = p.y;
    if (i === 0 || p.x + size.width > maxX) maxX = p.x + size.width;
    if (i === 0 || p.y + size.height > maxY) maxY = p.y + size.height;
  });
  minX -= 2000;
  minY -= 2000;
  maxX += 2000;
  maxY += 2000;
  const centre = (id: string) => {
    const n = byId.get(id)!;
    const p = placeOf(n);
    return { x: p.x + size.width / 2, y: p.y + size.height / 2 };
  };
  const selected = selectedLink !== null ? scene.links[selectedLink] : null;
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
        <div class="vo-cloud__world" ref={world}>
          <svg
            class="vo-cloud__lines"
            style={{ left: `${minX}px`, top: `${minY}px`, width: `${maxX - minX}px`, height: `${maxY - minY}px` }}
            viewBox={`${minX} ${minY} ${maxX - minX} ${maxY - minY}`}
            aria-hidden="true"
          >
            {look.lines &&
              scene.links.map((l, i) => {
                const a = byId.get(l.from);
                const b = byId.get(l.to);
                if (!a || !b) return null;
                const d = linkPath(style, centre(l.from), centre(l.to));
                const isSelected = selectedLink === i;
                const opacity = (isSelected ? 0.95 : look.linkOpacity / 100) * Math.min(fade(l.from), fade(l.to));
                const keep = (el: SVGPathElement | null, slot: number) => {
                  let list = paths.current.get(i);
                  if (!list) paths.current.set(i, (list = []));
                  if (el) list[slot] = el;
                  else paths.current.delete(i);
                };
                return (
                  <g key={`${l.from}>${l.to}`} data-cloud-link={`${l.from}>${l.to}`} data-link-kind={l.stored ? 'stored' : 'wiki'}>
                    <path
                      ref={(el) => keep(el, 0)}
                      class="vo-cloud__line"
                      d={d}
                      stroke-width={look.linkWidth + (isSelected ? 1 : 0)}
                      stroke-dasharray={stroke.dash}
                      stroke-linecap={stroke.cap}
                      opacity={opacity}
                    />
                    {l.stored && (
                      <path
                        ref={(el) => keep(el, 1)}
                        class="vo-cloud__line-hit"
                        d={d}
                        data-cloud-link-hit
                        onPointerDown={(e) => e.stopPropagation()}
                        onClick={() => setSelectedLink(i)}
                      />
                    )}
                  </g>
                );
              })}
            <path ref={gestureLine} class="vo-cloud__line is-gesture" d="" stroke-width={look.linkWidth} stroke-dasharray={stroke.dash} stroke-linecap={stroke.cap} />
          </svg>
          {scene.notes.map((n) => {
            const p = placeOf(n);
            const common = {
              key: n.id,
              ref: (el: HTMLElement | null) => {
                if (el) items.current.set(n.id, el);
                else items.current.delete(n.id);
              },
              'data-cloud-note': n.id,
              tabIndex: 0,
              role: 'button',
              'aria-label': n.title,
              onPointerDown: (e: PointerEvent) => onItemPointerDown(e, n),
              onPointerMove: onItemPointerMove,
              onPointerUp: (e: PointerEvent) => onItemPointerUp(e, n),
              onPointerCancel: (e: PointerEvent) => onItemPointerUp(e, n),
              onKeyDown: (e: KeyboardEvent) => {
                if (e.key === 'Enter') {
                  e.preventDefault();
                  onOpen(n.id);
                }
              },
              onPointerEnter: graph ? () => setHover(n.id) : undefined,
              onPointerLeave: graph ? () => setHover((h) => (h === n.id ? null : h)) : undefined,
            };
            const open = n.id === openId;
            const place = { left: `${p.x}px`, top: `${p.y}px`, width: `${size.width}px`, height: `${size.height}px` };
            if (graph) {
              const diameter = 2 * look.nodeSize * (1 + Math.min(n.degree, 10) * 0.1);
              return (
                <div {...(common as object)} class={`vo-cloud-node${open ? ' is-open' : ''}`} style={{ ...place, opacity: fade(n.id) }}>
                  <span class="vo-cloud-node__dot" style={{ width: `${diameter}px`, height: `${diameter}px` }} />
                  {look.labels && (
                    <span class={`vo-cloud-node__label${n.untitled ? ' is-untitled' : ''}`} style={{ fontSize: `${look.titleSize - 2}px` }}>
                      {n.title}
                    </span>
                  )}
                </div>
              );
            }
            return (
              <div {...(common as object)} class={`vo-cloud-card${open ? ' is-open' : ''}`} style={{ ...place, borderRadius: `${look.cardRadius}px` }}>
                <span class={`vo-cloud-card__title${n.untitled ? ' is-untitled' : ''}`} style={{ fontSize: `${look.titleSize}px` }}>
                  {n.title}
                </span>
                {look.previewLines > 0 && n.preview && (
                  <span class="vo-cloud-card__text" style={{ fontSize: `${look.textSize}px`, WebkitLineClamp: look.previewLines }}>
                    {n.preview}
                  </span>
                )}
                {n.attached && (
                  <span class="vo-cloud-card__attached" data-cloud-attached>
                    {n.attached}
                  </span>
                )}
                {(['top', 'right', 'bottom', 'left'] as const).map((side) => (
                  <span
                    key={side}
                    class={`vo-cloud-card__dot is-${side}`}
                    title={t('notes.linkFrom')}
                    data-cloud-dot={side}
                    onPointerDown={(e) => onDotPointerDown(e as unknown as PointerEvent, n, side)}
                    onPointerMove={(e) => onDotPointerMove(e as unknown as PointerEvent)}
                    onPointerUp={(e) => onDotPointerUp(e as unknown as PointerEvent)}
                    onPointerCancel={(e) => onDotPointerUp(e as unknown as PointerEvent)}
                  />
                ))}
              </div>
            );
          })}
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

// The hovered note, the notes it links to, those linking to it and its double-bracket partners.
function neighbourhood(id: string, links: CloudLinkView[]): Set<string> {
  const out = new Set([id]);
  for (const l of links) {
    if (l.from === id) out.add(l.to);
    if (l.to === id) out.add(l.from);
  }
  return out;
}

function unlinkPlace(a: Point, b: Point): Record<string, string> {
  return { left: `${(a.x + b.x) / 2}px`, top: `${(a.y + b.y) / 2}px` };
}

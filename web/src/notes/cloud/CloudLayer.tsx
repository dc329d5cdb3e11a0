// The notes on the cloud's canvas, as cards or graph dots. Drawn again only when the scene, a drop
// on its way, the open note or the hovered dot change; gestures move these elements directly.
import { memo } from 'preact/compat';

import type { CloudLinkView, CloudNoteView, CloudSceneView } from './api';
import type { Point } from './geometry';

export type Side = 'top' | 'right' | 'bottom' | 'left';

// A drop waiting for the engine: the group's places when it was picked up and how far it went.
export interface Pending {
  base: Map<string, Point>;
  offset: Point;
}

// Where a note stands now: the engine's place, plus the offset of a drop still on its way.
export function placeWith(pending: Pending | null, n: CloudNoteView): Point {
  const base = pending?.base.get(n.id);
  return base && pending ? { x: base.x + pending.offset.x, y: base.y + pending.offset.y } : { x: n.x, y: n.y };
}

// The layer's handlers; the same object for the cloud's whole life.
export interface LayerHandlers {
  itemDown(e: PointerEvent, n: CloudNoteView): void;
  itemMove(e: PointerEvent): void;
  itemUp(e: PointerEvent, n: CloudNoteView): void;
  dotDown(e: PointerEvent, n: CloudNoteView, side: Side): void;
  dotMove(e: PointerEvent): void;
  dotUp(e: PointerEvent): void;
  open(id: string): void;
  hover(id: string, on: boolean): void;
}

interface Props {
  scene: CloudSceneView;
  pending: Pending | null;
  openId: string | null;
  hover: string | null;
  linkFrom: string;
  on: LayerHandlers;
}

// The hovered note, the notes it links to, those linking to it and its double-bracket partners.
export function neighbourhood(id: string, links: CloudLinkView[]): Set<string> {
  const out = new Set([id]);
  for (const l of links) {
    if (l.from === id) out.add(l.to);
    if (l.to === id) out.add(l.from);
  }
  return out;
}

const sides: Side[] = ['top', 'right', 'bottom', 'left'];

export const CloudLayer = memo(function CloudLayer({ scene, pending, openId, hover, linkFrom, on }: Props) {
  const look = scene.look;
  const size = scene.item;
  const graph = look.view === 'graph';
  const neighbours = hover && graph ? neighbourhood(hover, scene.links) : null;
  const fade = (id: string) => (neighbours && !neighbours.has(id) ? 0.25 : 1);

  return (
    <>
      {/* Newest last, so that it lies on top, as the first note a drop finds. */}
      {[...scene.notes].reverse().map((n) => {
        const p = placeWith(pending, n);
        const open = n.id === openId;
        const place = { left: `${p.x}px`, top: `${p.y}px`, width: `${size.width}px`, height: `${size.height}px` };
        const common = {
          'data-cloud-note': n.id,
          tabIndex: 0,
          role: 'button',
          'aria-label': n.title,
          onPointerDown: (e: PointerEvent) => on.itemDown(e, n),
          onPointerMove: (e: PointerEvent) => on.itemMove(e),
          onPointerUp: (e: PointerEvent) => on.itemUp(e, n),
          onPointerCancel: (e: PointerEvent) => on.itemUp(e, n),
          onKeyDown: (e: KeyboardEvent) => {
            if (e.key !== 'Enter') return;
            e.preventDefault();
            on.open(n.id);
          },
        };
        if (graph) {
          const diameter = 2 * look.nodeSize * (1 + Math.min(n.degree, 10) * 0.1);
          return (
            <div
              key={n.id}
              {...(common as object)}
              class={`vo-cloud-node${open ? ' is-open' : ''}`}
              style={{ ...place, opacity: fade(n.id) }}
              onPointerEnter={() => on.hover(n.id, true)}
              onPointerLeave={() => on.hover(n.id, false)}
            >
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
          <div key={n.id} {...(common as object)} class={`vo-cloud-card${open ? ' is-open' : ''}`} style={{ ...place, borderRadius: `${look.cardRadius}px` }}>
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
            {sides.map((side) => (
              <span
                key={side}
                class={`vo-cloud-card__dot is-${side}`}
                title={linkFrom}
                data-cloud-dot={side}
                onPointerDown={(e) => on.dotDown(e, n, side)}
                onPointerMove={(e) => on.dotMove(e)}
                onPointerUp={(e) => on.dotUp(e)}
                onPointerCancel={(e) => on.dotUp(e)}
              />
            ))}
          </div>
        );
      })}
    </>
  );
});

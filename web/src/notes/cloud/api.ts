// What the cloud reads from the engine ("notes.cloud") and the calls it makes. The engine lists the
// cloud notes with their places and the lines to draw; the page draws them and sends the user's
// drags, links and new notes back.
import type { Bridge } from '../../bridge';
import type { LinkStyle } from './geometry';

export interface CloudLook {
  view: 'cards' | 'graph';
  font: 'app' | 'inter' | 'system' | 'serif' | 'mono';
  labels: boolean;
  wikiLinks: boolean;
  lines: boolean;
  background: string;
  cardColor: string;
  titleColor: string;
  textColor: string;
  linkColor: string;
  nodeColor: string;
  cardWidth: number;
  cardRadius: number;
  titleSize: number;
  textSize: number;
  previewLines: number;
  linkWidth: number;
  linkOpacity: number;
  nodeSize: number;
  floatSpeed: number;
  floatRange: number;
}

export interface CloudNoteView {
  id: string;
  title: string;
  untitled: boolean;
  preview: string;
  x: number;
  y: number;
  degree: number;
  attached: string | null;
}

export interface CloudLinkView {
  from: string;
  to: string;
  stored: boolean;
}

export interface CloudSceneView {
  item: { width: number; height: number };
  look: CloudLook;
  linkStyle: LinkStyle;
  glow: boolean;
  live: boolean;
  hintHidden: boolean;
  notes: CloudNoteView[];
  links: CloudLinkView[];
}

type Ok = { ok: boolean };

export function cloudCalls(b: Bridge) {
  return {
    drop: (id: string, dx: number, dy: number, target: string | null) =>
      b.call<Ok>('notes.cloudDrop', target ? { id, dx, dy, target } : { id, dx, dy }),
    create: (x: number, y: number, at: 'pointer' | 'centre', shift = 0) =>
      b.call<{ id: string } | null>('notes.cloudCreate', { x, y, at, shift }),
    link: (id: string, otherId: string) => b.call<Ok>('notes.link', { id, otherId }),
    unlink: (id: string, otherId: string) => b.call<Ok>('notes.unlink', { id, otherId }),
    readCamera: () => b.call<string | null>('storage.get', { key: 'vorsel:cloudCamera' }).catch(() => null),
    writeCamera: (text: string) => b.call('storage.set', { key: 'vorsel:cloudCamera', value: text }).catch(() => {}),
    setHintHidden: (hidden: boolean) => b.call('preferences.update', { patch: { cloudHintHidden: hidden } }).catch(() => null),
  };
}

export type CloudCalls = ReturnType<typeof cloudCalls>;

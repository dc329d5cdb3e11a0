// The cloud's own backdrop: one image or video kept on this device only, in the browser database
// "vorsel-cloud" (object store "files", key "backdrop"). Read once per page load; every change hands
// the views a new object address and releases the old one.
import { useEffect, useState } from 'preact/hooks';

export const backdropLimit = 62914560;

export interface Backdrop {
  url: string;
  video: boolean;
}

const byExtension: Record<string, string> = {
  mp4: 'video/mp4',
  m4v: 'video/mp4',
  mov: 'video/quicktime',
  webm: 'video/webm',
  gif: 'image/gif',
  png: 'image/png',
  jpg: 'image/jpeg',
  jpeg: 'image/jpeg',
  webp: 'image/webp',
};

// The media type of a chosen file: its own, else the one its extension names.
export function mediaTypeOf(name: string, type: string): string {
  if (type) return type;
  const ext = name.toLowerCase().split('.').pop() ?? '';
  return byExtension[ext] ?? '';
}

// The media type of stored bytes without one: MP4 and WebM are recognised by their first bytes.
export function sniffMediaType(head: Uint8Array): string {
  if (head.length >= 8 && String.fromCharCode(head[4], head[5], head[6], head[7]) === 'ftyp') return 'video/mp4';
  if (head.length >= 4 && head[0] === 0x1a && head[1] === 0x45 && head[2] === 0xdf && head[3] === 0xa3) return 'video/webm';
  return '';
}

function openDb(): Promise<IDBDatabase> {
  return new Promise((resolve, reject) => {
    const req = indexedDB.open('vorsel-cloud', 1);
    req.onupgradeneeded = () => req.result.createObjectStore('files');
    req.onsuccess = () => resolve(req.result);
    req.onerror = () => reject(req.error);
  });
}

function run<T>(mode: IDBTransactionMode, work: (store: IDBObjectStore) => IDBRequest<T>): Promise<T> {
  return openDb().then(
    (db) =>
      new Promise<T>((resolve, reject) => {
        const tx = db.transaction('files', mode);
        const req = work(tx.objectStore('files'));
        tx.oncomplete = () => {
          db.close();
          resolve(req.result);
        };
        tx.onerror = tx.onabort = () => {
          db.close();
          reject(tx.error ?? req.error);
        };
      }),
  );
}

let current: Backdrop | null = null;
let loaded: Promise<void> | null = null;
const listeners = new Set<(b: Backdrop | null) => void>();

function show(blob: Blob | null, type: string): void {
  if (current) URL.revokeObjectURL(current.url);
  current = blob ? { url: URL.createObjectURL(type && blob.type !== type ? new Blob([blob], { type }) : blob), video: type.startsWith('video/') } : null;
  for (const l of [...listeners]) l(current);
}

async function load(): Promise<void> {
  try {
    const stored = await run<{ blob: Blob; type: string } | Blob | undefined>('readonly', (s) => s.get('backdrop'));
    if (!stored) return;
    const blob = stored instanceof Blob ? stored : stored.blob;
    let type = (stored instanceof Blob ? '' : stored.type) || blob.type;
    if (!type) type = sniffMediaType(new Uint8Array(await blob.slice(0, 8).arrayBuffer()));
    show(blob, type);
  } catch {
    // No database, no backdrop.
  }
}

export function useCloudBackdrop(): Backdrop | null {
  const [backdrop, setBackdrop] = useState<Backdrop | null>(current);
  useEffect(() => {
    listeners.add(setBackdrop);
    loaded ??= load();
    setBackdrop(current);
    return () => {
      listeners.delete(setBackdrop);
    };
  }, []);
  return backdrop;
}

// Keeps a chosen file; the answer names what went wrong: 'tooBig' or 'failed'.
export async function saveBackdrop(file: File): Promise<'ok' | 'tooBig' | 'failed'> {
  if (file.size > backdropLimit) return 'tooBig';
  const type = mediaTypeOf(file.name, file.type);
  try {
    await run('readwrite', (s) => s.put({ blob: file, type }, 'backdrop'));
    show(file, type);
    return 'ok';
  } catch {
    return 'failed';
  }
}

export async function clearBackdrop(): Promise<void> {
  try {
    await run('readwrite', (s) => s.delete('backdrop'));
  } catch {
    // Nothing stored to remove.
  }
  show(null, '');
}

export function CloudBackdrop({ backdrop }: { backdrop: Backdrop }) {
  return backdrop.video ? (
    <video class="vo-cloud__backdrop" src={backdrop.url} muted loop autoplay playsInline data-cloud-backdrop="video" />
  ) : (
    <img class="vo-cloud__backdrop" src={backdrop.url} alt="" data-cloud-backdrop="image" />
  );
}

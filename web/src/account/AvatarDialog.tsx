// The avatar: pick a picture, place it under the circle (drag, wheel, slider), save the square under
// the circle as a 256 × 256 JPEG.
import { useEffect, useRef, useState } from 'preact/hooks';

import type { Profile } from '../bridge';
import { useApp } from '../frame/app';
import { useI18n } from '../frame/i18n';
import { Alert } from '../ui/Alert';
import { Button } from '../ui/Button';
import { Dialog } from '../ui/Dialog';
import { showToast } from '../ui/toasts';
import { centred, cropSize, cropSquare, jpegQuality, maxZoom, minZoom, moved, outputSize, scaleOf, wheeled, zoomed } from './crop';
import type { View } from './crop';

interface Loaded {
  image: HTMLImageElement;
  url: string;
}

function loadImage(file: File): Promise<Loaded> {
  return new Promise((resolve, reject) => {
    const url = URL.createObjectURL(file);
    const image = new Image();
    image.onload = () => (image.naturalWidth > 0 && image.naturalHeight > 0 ? resolve({ image, url }) : reject(new Error('empty')));
    image.onerror = () => {
      URL.revokeObjectURL(url);
      reject(new Error('not an image'));
    };
    image.src = url;
  });
}

function encode(image: HTMLImageElement, view: View): Promise<Uint8Array> {
  const picture = { width: image.naturalWidth, height: image.naturalHeight };
  const { sx, sy, side } = cropSquare(picture, view);
  const canvas = document.createElement('canvas');
  canvas.width = outputSize;
  canvas.height = outputSize;
  const context = canvas.getContext('2d');
  if (!context) return Promise.reject(new Error('no canvas'));
  context.imageSmoothingQuality = 'high';
  context.drawImage(image, sx, sy, side, side, 0, 0, outputSize, outputSize);
  return new Promise((resolve, reject) =>
    canvas.toBlob(
      (blob) => (blob ? blob.arrayBuffer().then((b) => resolve(new Uint8Array(b)), reject) : reject(new Error('encoding failed'))),
      'image/jpeg',
      jpegQuality,
    ),
  );
}

export function Avatar({ profile, size = 40 }: { profile: Profile; size?: number }) {
  const app = useApp();
  const initial = (profile.name || profile.email || '?').trim().charAt(0).toUpperCase();
  return (
    <span class="vo-avatar" style={{ width: `${size}px`, height: `${size}px`, fontSize: `${Math.round(size * 0.42)}px` }}>
      {profile.avatarUrl ? <img src={`${app.serviceOrigin}${profile.avatarUrl}`} alt="" width={size} height={size} /> : initial}
    </span>
  );
}

export function AvatarDialog({ profile, onClose }: { profile: Profile; onClose(): void }) {
  const app = useApp();
  const { t } = useI18n();
  const [loaded, setLoaded] = useState<Loaded | null>(null);
  const [view, setView] = useState<View>({ zoom: 1, x: 0, y: 0 });
  const [busy, setBusy] = useState(false);
  const [error, setError] = useState<string | null>(null);
  const drag = useRef<{ x: number; y: number } | null>(null);
  const picker = useRef<HTMLInputElement>(null);
  const circle = useRef<HTMLDivElement>(null);

  useEffect(() => () => loaded && URL.revokeObjectURL(loaded.url), [loaded]);

  const picture = loaded ? { width: loaded.image.naturalWidth, height: loaded.image.naturalHeight } : null;

  // The wheel must be able to cancel scrolling, so it is not a passive listener.
  useEffect(() => {
    const el = circle.current;
    if (!el || !picture) return;
    const onWheel = (e: WheelEvent) => {
      e.preventDefault();
      setView((v) => wheeled(picture, v, e.deltaY));
    };
    el.addEventListener('wheel', onWheel, { passive: false });
    return () => el.removeEventListener('wheel', onWheel);
  }, [loaded]);

  const pick = async (e: Event) => {
    const file = (e.currentTarget as HTMLInputElement).files?.[0];
    (e.currentTarget as HTMLInputElement).value = '';
    if (!file) return;
    setError(null);
    try {
      const next = await loadImage(file);
      setLoaded(next);
      setView(centred({ width: next.image.naturalWidth, height: next.image.naturalHeight }));
    } catch {
      setError(t('settings.avatarNotImage'));
    }
  };

  const save = async () => {
    if (!loaded) return;
    setBusy(true);
    setError(null);
    try {
      const jpeg = await encode(loaded.image, view);
      const done = await app.engine.uploadAvatar(jpeg);
      app.profile.set(done.profile);
      showToast(done.message, 'success');
      onClose();
    } catch (err) {
      setError(err instanceof Error && err.message ? err.message : t('settings.avatarNotImage'));
    } finally {
      setBusy(false);
    }
  };

  const remove = async () => {
    setBusy(true);
    setError(null);
    try {
      const done = await app.engine.removeAvatar();
      app.profile.set(done.profile);
      onClose();
    } catch (err) {
      setError(err instanceof Error && err.message ? err.message : t('errors.generic'));
    } finally {
      setBusy(false);
    }
  };

  const onKey = (e: KeyboardEvent) => {
    if (!picture) return;
    const step = e.shiftKey ? 20 : 6;
    const moves: Record<string, [number, number]> = { ArrowLeft: [step, 0], ArrowRight: [-step, 0], ArrowUp: [0, step], ArrowDown: [0, -step] };
    if (moves[e.key]) {
      e.preventDefault();
      setView((v) => moved(picture, v, moves[e.key][0], moves[e.key][1]));
    } else if (e.key === '+' || e.key === '=') {
      setView((v) => wheeled(picture, v, -1));
    } else if (e.key === '-') {
      setView((v) => wheeled(picture, v, 1));
    }
  };

  const s = picture ? scaleOf(picture, view.zoom) : 1;
  return (
    <Dialog title={t('settings.avatar')} onClose={onClose} width={420}>
      <div class="vo-form vo-avatar-editor">
        <input ref={picker} type="file" accept="image/*" class="vo-visually-hidden" onChange={pick} tabIndex={-1} aria-hidden="true" />
        {loaded && picture ? (
          <>
            <div
              ref={circle}
              class="vo-crop"
              style={{ width: `${cropSize}px`, height: `${cropSize}px` }}
              tabIndex={0}
              aria-label={t('settings.avatarHint')}
              data-crop
              onKeyDown={onKey}
              onPointerDown={(e) => {
                (e.currentTarget as HTMLElement).setPointerCapture(e.pointerId);
                drag.current = { x: e.clientX, y: e.clientY };
              }}
              onPointerMove={(e) => {
                if (!drag.current) return;
                const dx = e.clientX - drag.current.x;
                const dy = e.clientY - drag.current.y;
                drag.current = { x: e.clientX, y: e.clientY };
                setView((v) => moved(picture, v, dx, dy));
              }}
              onPointerUp={() => (drag.current = null)}
              onPointerCancel={() => (drag.current = null)}
            >
              <img
                src={loaded.url}
                alt=""
                draggable={false}
                style={{ width: `${picture.width * s}px`, height: `${picture.height * s}px`, transform: `translate(${view.x}px, ${view.y}px)` }}
              />
            </div>
            <p class="vo-hint">{t('settings.avatarHint')}</p>
            <label class="vo-slider">
              <span>{t('settings.avatarZoom')}</span>
              <input
                type="range"
                min={minZoom}
                max={maxZoom}
                step={0.01}
                value={view.zoom}
                onInput={(e) => setView((v) => zoomed(picture, v, Number((e.currentTarget as HTMLInputElement).value)))}
              />
            </label>
          </>
        ) : (
          <div class="vo-avatar-editor__current">
            <Avatar profile={profile} size={96} />
          </div>
        )}
        {error && <Alert>{error}</Alert>}
        <div class="vo-form__row">
          <Button variant="ghost" onClick={() => picker.current?.click()} data-autofocus={!loaded || undefined}>
            {t('settings.avatarPick')}
          </Button>
          {profile.avatarUrl && !loaded && (
            <Button variant="ghost" onClick={remove} busy={busy}>
              {t('settings.avatarRemove')}
            </Button>
          )}
          {loaded && (
            <Button variant="primary" onClick={save} busy={busy}>
              {t('settings.save')}
            </Button>
          )}
        </div>
      </div>
    </Dialog>
  );
}

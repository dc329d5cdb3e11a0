// The update prompt: once the signed-in main shell is up, the engine's updater is asked for a
// newer version; an offer opens a dialog that downloads and installs it with a progress bar. A
// failed or empty check shows nothing.
import { useEffect, useRef, useState } from 'preact/hooks';

import { useApp } from '../frame/app';
import { useI18n } from '../frame/i18n';
import { Button } from '../ui/Button';
import { Dialog } from '../ui/Dialog';
import './update.css';

interface Offer {
  version: string;
  currentVersion: string;
  notes: string;
}

type State = 'offer' | 'downloading' | 'installing' | 'failed' | 'handedOver';

interface Progress {
  state: Exclude<State, 'offer'>;
  percent: number;
}

export function UpdatePrompt() {
  const app = useApp();
  const { t } = useI18n();
  const [offer, setOffer] = useState<Offer | null>(null);
  const [state, setState] = useState<State>('offer');
  const [percent, setPercent] = useState(0);
  // Events of the running attempt are newer than the answer that started it.
  const heard = useRef(false);

  useEffect(() => {
    let mounted = true;
    app.bridge
      .call<{ offer: Offer | null }>('update.check')
      .then((answer) => {
        if (mounted && answer.offer) setOffer(answer.offer);
      })
      .catch(() => {});
    const off = app.bridge.on('update.state', (p) => {
      const progress = p as Progress;
      heard.current = true;
      setState(progress.state);
      setPercent(progress.percent);
    });
    return () => {
      mounted = false;
      off();
    };
  }, []);

  if (!offer) return null;
  const busy = state === 'downloading' || state === 'installing';
  const close = () => setOffer(null);
  const start = () => {
    setState('downloading');
    setPercent(0);
    heard.current = false;
    app.bridge
      .call<Progress>('update.install')
      .then((p) => {
        if (heard.current) return;
        setState(p.state);
        setPercent(p.percent);
      })
      .catch(() => setState('failed'));
  };

  return (
    <Dialog title={t('update.title')} onClose={close} dismissable={!busy} width={460}>
      <div class="vo-update" data-dialog="update" data-state={state}>
        <p class="vo-update__body">{t('update.body', { version: offer.version, current: offer.currentVersion })}</p>
        {busy && (
          <div class="vo-update__progress">
            <div
              class="vo-update__bar"
              role="progressbar"
              aria-valuemin={0}
              aria-valuemax={100}
              aria-valuenow={state === 'installing' ? 100 : percent}
              aria-label={t('update.title')}
            >
              <span class={`vo-update__fill${state === 'installing' ? ' is-installing' : ''}`} style={{ width: `${state === 'installing' ? 100 : percent}%` }} />
            </div>
            <p class="vo-update__line" data-update-line>
              {state === 'installing' ? t('update.installing') : t('update.downloading', { percent })}
            </p>
          </div>
        )}
        {state === 'failed' && (
          <p class="vo-update__line is-danger" role="alert" data-update-line>
            {t('update.failed')}
          </p>
        )}
        {state === 'handedOver' && (
          <p class="vo-update__line" role="status" data-update-line>
            {t('update.handedOver')}
          </p>
        )}
        <div class="vo-update__buttons">
          {state === 'handedOver' ? (
            <Button variant="primary" onClick={close} data-autofocus>
              {t('update.close')}
            </Button>
          ) : (
            <>
              <Button variant="ghost" disabled={busy} onClick={close}>
                {t('update.later')}
              </Button>
              <Button variant="primary" busy={busy} onClick={start} data-autofocus data-update-now>
                {t('update.now')}
              </Button>
            </>
          )}
        </div>
      </div>
    </Dialog>
  );
}

// The vault's gate: the form that asks for the vault's PIN or password, creates the first one, or
// sets a new one with the account password. The engine runs the gate (its state, the service calls,
// the offline fallback, the lock); the form holds what is typed.
import { useEffect, useMemo, useRef, useState } from 'preact/hooks';

import { useApp } from '../frame/app';
import { useI18n } from '../frame/i18n';
import { Button } from '../ui/Button';
import { useLive } from '../tasks/live';
import type { GateView } from './api';
import { noteCalls } from './api';
import { NoteIcon } from './icons';

export function VaultGate({ gate }: { gate: string }) {
  const app = useApp();
  const { t } = useI18n();
  const calls = useMemo(() => noteCalls(app.bridge), [app.bridge]);
  const view = useLive<GateView>('vault.gate', { gate });
  const [secret, setSecret] = useState('');
  const [repeat, setRepeat] = useState('');
  const [password, setPassword] = useState('');
  const secretField = useRef<HTMLInputElement>(null);
  const state = view?.state;

  useEffect(() => {
    if (state === 'create' || state === 'enter' || state === 'reset') secretField.current?.focus();
  }, [state]);

  if (!view || state === 'loading' || state === 'gone') return <div class="vo-vault" aria-busy="true" data-vault-gate="loading" />;

  const submit = async (e: Event) => {
    e.preventDefault();
    if (view.busy) return;
    const answer = await calls.submit(gate, { secret, repeat, password }).catch(() => null);
    if (!answer) return;
    if (answer.clearSecret) setSecret('');
    if (answer.clearRepeat) setRepeat('');
    if (answer.unlocked) {
      setSecret('');
      setRepeat('');
      setPassword('');
    }
    if (!answer.unlocked) (answer.clearRepeat ? document.getElementById('vo-vault-repeat') : secretField.current)?.focus();
  };

  const line = state === 'create' ? t('notes.vaultCreate') : state === 'reset' ? t('notes.vaultReset') : t('notes.vaultEnter');
  return (
    <form class="vo-vault vo-card" data-vault-gate={state} onSubmit={submit} autocomplete="off">
      <span class="vo-vault__lock" aria-hidden="true">
        <NoteIcon name="lock" size={26} />
      </span>
      <h2 class="vo-vault__title">{t('notes.vaultTitle')}</h2>
      <p class="vo-vault__line">{line}</p>
      {state === 'reset' && (
        <label class="vo-vault__field">
          <span class="vo-visually-hidden">{t('notes.vaultPassword')}</span>
          <input
            class="vo-field__input vo-vault__input"
            type="password"
            name="password"
            autocomplete="current-password"
            placeholder={t('notes.vaultPassword')}
            value={password}
            data-vault-password
            onInput={(e) => setPassword((e.currentTarget as HTMLInputElement).value)}
          />
        </label>
      )}
      <label class="vo-vault__field">
        <span class="vo-visually-hidden">{state === 'reset' ? t('notes.vaultNewPin') : t('notes.vaultSecret')}</span>
        <input
          ref={secretField}
          class="vo-field__input vo-vault__input"
          type="password"
          maxLength={64}
          autocomplete={state === 'enter' ? 'off' : 'new-password'}
          placeholder={state === 'reset' ? t('notes.vaultNewPin') : '••••'}
          value={secret}
          data-vault-secret
          onInput={(e) => setSecret((e.currentTarget as HTMLInputElement).value)}
        />
      </label>
      {state === 'create' && (
        <>
          <label class="vo-vault__field">
            <span class="vo-visually-hidden">{t('notes.vaultRepeat')}</span>
            <input
              id="vo-vault-repeat"
              class="vo-field__input vo-vault__input"
              type="password"
              maxLength={64}
              autocomplete="new-password"
              placeholder={t('notes.vaultRepeat')}
              value={repeat}
              data-vault-repeat
              onInput={(e) => setRepeat((e.currentTarget as HTMLInputElement).value)}
            />
          </label>
          <p class="vo-vault__hint">{t('notes.vaultCreateHint')}</p>
        </>
      )}
      <p class="vo-vault__error" role="alert" data-vault-error>
        {view.error ?? ''}
      </p>
      <Button variant="primary" type="submit" wide busy={view.busy} data-vault-submit>
        {state === 'enter' ? t('notes.vaultUnlock') : t('notes.vaultSave')}
      </Button>
      {state === 'enter' && (
        <button
          type="button"
          class="vo-link-button vo-vault__forgot"
          data-vault-forgot
          onClick={() => {
            setSecret('');
            void calls.forgot(gate);
          }}
        >
          {t('notes.vaultForgot')}
        </button>
      )}
    </form>
  );
}

// The settings page: one tab per section. The account section (profile, sync, sign-in and
// security, sign-out) and the language; the other sections join with their parts of the app.
import { useState } from 'preact/hooks';

import type { Profile } from '../bridge';
import { Avatar, AvatarDialog } from '../account/AvatarDialog';
import { DeleteAccountDialog, EmailDialog, NameDialog, PasswordDialog, SessionsDialog, UsernameDialog } from '../account/dialogs';
import { useSignOut } from '../account/SignOut';
import { useApp } from '../frame/app';
import { useI18n } from '../frame/i18n';
import type { Locale } from '../frame/i18n';
import { useStore } from '../frame/store';
import { PasscodeRow } from '../passcode/PasscodeRow';
import { Button } from '../ui/Button';
import { Icon } from '../ui/Icon';
import { SyncIcon } from './SyncIndicator';
import { HabitSettings } from '../habits/HabitSettings';

type Section = 'account' | 'appearance' | 'tasks';
type DialogName = 'avatar' | 'name' | 'username' | 'password' | 'email' | 'sessions' | 'delete' | null;

// The section shown is kept for the page's lifetime.
let keptSection: Section = 'account';

export function SettingsPage({ profile }: { profile: Profile }) {
  const { t } = useI18n();
  const [section, setSection] = useState<Section>(keptSection);
  const choose = (next: Section) => {
    keptSection = next;
    setSection(next);
  };
  const tabs: { id: Section; label: string }[] = [
    { id: 'account', label: t('settings.sections.account') },
    { id: 'appearance', label: t('settings.sections.appearance') },
    { id: 'tasks', label: t('settings.sections.tasks') },
  ];
  return (
    <main class="vo-page vo-settings" data-page="settings">
      <header class="vo-page__head">
        <h1 class="vo-page__title">{t('settings.title')}</h1>
      </header>
      <div class="vo-tabs" role="tablist" aria-label={t('settings.title')}>
        {tabs.map((tab) => (
          <button
            key={tab.id}
            type="button"
            role="tab"
            id={`settings-tab-${tab.id}`}
            aria-selected={tab.id === section}
            aria-controls={`settings-panel-${tab.id}`}
            tabIndex={tab.id === section ? 0 : -1}
            class={`vo-tabs__tab${tab.id === section ? ' is-current' : ''}`}
            onClick={() => choose(tab.id)}
            onKeyDown={(e) => {
              if (e.key !== 'ArrowRight' && e.key !== 'ArrowLeft') return;
              const i = tabs.findIndex((x) => x.id === section);
              const next = tabs[(i + (e.key === 'ArrowRight' ? 1 : tabs.length - 1)) % tabs.length];
              choose(next.id);
              document.getElementById(`settings-tab-${next.id}`)?.focus();
            }}
          >
            {tab.label}
          </button>
        ))}
      </div>
      <div role="tabpanel" id={`settings-panel-${section}`} aria-labelledby={`settings-tab-${section}`} class="vo-settings__panel">
        {section === 'account' ? <AccountSection profile={profile} /> : section === 'tasks' ? <TasksSection /> : <AppearanceSection />}
      </div>
    </main>
  );
}

function Row({ label, value, action, onAction }: { label: string; value: string; action: string; onAction(): void }) {
  return (
    <div class="vo-row">
      <div class="vo-row__text">
        <span class="vo-row__label">{label}</span>
        <span class="vo-row__value">{value}</span>
      </div>
      <Button variant="ghost" onClick={onAction} aria-label={`${action}: ${label}`}>
        {action}
      </Button>
    </div>
  );
}

function AccountSection({ profile }: { profile: Profile }) {
  const app = useApp();
  const { t } = useI18n();
  const sync = useStore(app.sync);
  const [open, setOpen] = useState<DialogName>(null);
  const leave = useSignOut();
  const close = () => setOpen(null);

  return (
    <div class="vo-settings__sections">
      <section class="vo-section" aria-labelledby="settings-profile">
        <h2 id="settings-profile" class="vo-section__title">
          {t('settings.profile')}
        </h2>
        <div class="vo-profile">
          <button type="button" class="vo-profile__avatar" onClick={() => setOpen('avatar')} aria-label={t('settings.avatar')}>
            <Avatar profile={profile} size={64} />
          </button>
          <div class="vo-profile__who">
            <span class="vo-profile__name" data-profile-name>
              {profile.name}
            </span>
            <span class="vo-profile__mail">{profile.email}</span>
          </div>
        </div>
        <div class="vo-rows">
          <Row label={t('settings.nickname')} value={profile.name} action={t('settings.edit')} onAction={() => setOpen('name')} />
          <Row
            label={t('settings.username')}
            value={profile.username ? `@${profile.username}` : t('settings.usernameNone')}
            action={t('settings.edit')}
            onAction={() => setOpen('username')}
          />
          <Row label={t('settings.email')} value={profile.email} action={t('auth.changeEmail')} onAction={() => setOpen('email')} />
        </div>
      </section>

      <section class="vo-section" aria-labelledby="settings-sync">
        <h2 id="settings-sync" class="vo-section__title">
          {t('settings.syncTitle')}
        </h2>
        <div class="vo-row">
          {sync && (
            <p class={`vo-row__text vo-sync-line${sync.line.danger ? ' is-danger' : ''}`} data-sync-line>
              <SyncIcon line={sync.line} />
              <span>{sync.line.text}</span>
            </p>
          )}
          <Button variant="ghost" onClick={() => app.engine.syncNow().catch(() => {})}>
            <Icon name="sync" size={16} />
            {t('mobile.syncNow')}
          </Button>
        </div>
        {sync?.notice && <p class="vo-notice">{sync.notice}</p>}
      </section>

      <section class="vo-section" aria-labelledby="settings-security">
        <h2 id="settings-security" class="vo-section__title">
          {t('settings.security')}
        </h2>
        <div class="vo-rows">
          <Row label={t('auth.password')} value="••••••••" action={t('auth.changePassword')} onAction={() => setOpen('password')} />
          <Row label={t('sessions.title')} value={t('sessions.hint')} action={t('sessions.action')} onAction={() => setOpen('sessions')} />
          <PasscodeRow />
        </div>
      </section>

      <section class="vo-section" aria-labelledby="settings-leave">
        <h2 id="settings-leave" class="vo-section__title">
          {t('settings.danger')}
        </h2>
        <div class="vo-row">
          <div class="vo-row__text">
            <span class="vo-row__label">{t('settings.signOut')}</span>
            <span class="vo-row__value">{t('settings.signOutHint')}</span>
          </div>
          <Button variant="secondary" busy={leave.busy} onClick={leave.start} data-sign-out>
            <Icon name="signOut" size={16} />
            {t('settings.signOut')}
          </Button>
        </div>
        <div class="vo-row">
          <div class="vo-row__text">
            <span class="vo-row__label">{t('auth.deleteAccount')}</span>
          </div>
          <Button variant="danger" onClick={() => setOpen('delete')}>
            {t('auth.deleteAccount')}
          </Button>
        </div>
      </section>

      {open === 'avatar' && <AvatarDialog profile={profile} onClose={close} />}
      {open === 'name' && <NameDialog profile={profile} onClose={close} />}
      {open === 'username' && <UsernameDialog profile={profile} onClose={close} />}
      {open === 'password' && <PasswordDialog profile={profile} onClose={close} />}
      {open === 'email' && <EmailDialog profile={profile} onClose={close} />}
      {open === 'sessions' && <SessionsDialog onClose={close} />}
      {open === 'delete' && <DeleteAccountDialog profile={profile} onClose={close} />}
      {leave.dialog}
    </div>
  );
}

const languages: { locale: Locale; name: string }[] = [
  { locale: 'ru', name: 'Русский' },
  { locale: 'en', name: 'English' },
];

function AppearanceSection() {
  const app = useApp();
  const { t, locale } = useI18n();
  const choose = (next: Locale) => {
    if (next === locale) return;
    app.locale.set(next);
    // The engine keeps the choice and sends it to the account.
    app.engine.setLocale(next).catch(() => {});
  };
  return (
    <div class="vo-settings__sections">
      <section class="vo-section" aria-labelledby="settings-language">
        <h2 id="settings-language" class="vo-section__title">
          {t('settings.language')}
        </h2>
        <div class="vo-segmented" role="radiogroup" aria-labelledby="settings-language">
          {languages.map((l) => (
            <button
              key={l.locale}
              type="button"
              role="radio"
              lang={l.locale}
              aria-checked={l.locale === locale}
              class={`vo-segmented__item${l.locale === locale ? ' is-current' : ''}`}
              onClick={() => choose(l.locale)}
            >
              {l.name}
            </button>
          ))}
        </div>
      </section>
    </div>
  );
}

function TasksSection() {
  return (
    <div class="vo-settings__sections">
      <HabitSettings />
    </div>
  );
}

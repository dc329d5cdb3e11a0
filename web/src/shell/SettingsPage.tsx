// The settings page: one tab per section, in a fixed order. A section shows the rows of the parts
// of the app that have joined it; a section with nothing to show has no tab.
import type { ComponentChildren } from 'preact';
import { useState } from 'preact/hooks';

import type { Profile } from '../bridge';
import { Avatar, AvatarDialog } from '../account/AvatarDialog';
import { DeleteAccountDialog, EmailDialog, NameDialog, PasswordDialog, SessionsDialog, UsernameDialog } from '../account/dialogs';
import { useSignOut } from '../account/SignOut';
import { useApp } from '../frame/app';
import { useI18n } from '../frame/i18n';
import { useStore } from '../frame/store';
import { AppearanceSettings } from '../look/AppearanceSettings';
import { MotionSettings } from '../look/MotionSettings';
import { AppSettings } from '../settings/AppSettings';
import { HelpSettings } from '../settings/HelpSettings';
import { TaskListSettings } from '../settings/TaskListSettings';
import { NotesAppSettings } from '../notes-app/NotesAppSettings';
import { PasscodeRow } from '../passcode/PasscodeRow';
import { Button } from '../ui/Button';
import { DataSection } from '../transfer/DataSection';
import { Icon } from '../ui/Icon';
import { SyncIcon } from './SyncIndicator';
import { HabitSettings } from '../habits/HabitSettings';
import { SoundSettings } from '../sound/SoundSettings';
import { CloudLookSettings, NotesSettings } from '../notes';
import { MiniTimerSetting } from '../mini-timer/MiniTimerSetting';

type Section = 'account' | 'appearance' | 'motion' | 'tasks' | 'notifications' | 'app' | 'data' | 'help';
type DialogName = 'avatar' | 'name' | 'username' | 'password' | 'email' | 'sessions' | 'delete' | null;

const order: Section[] = ['account', 'appearance', 'motion', 'tasks', 'notifications', 'app', 'data', 'help'];

// Rows of several parts of the app in one section.
function Rows({ children }: { children: ComponentChildren }) {
  return <div class="vo-settings__sections">{children}</div>;
}

// What a section shows; null when nothing has joined it yet.
function sectionContent(section: Section, profile: Profile, insideHost: boolean): ComponentChildren | null {
  switch (section) {
    case 'account':
      return <AccountSection profile={profile} />;
    case 'appearance':
      return <AppearanceSettings cloud={CloudLookSettings} />;
    case 'motion':
      return <MotionSettings />;
    case 'tasks':
      return (
        <Rows>
          <TaskListSettings />
          <HabitSettings />
          <NotesSettings />
        </Rows>
      );
    case 'notifications':
      return (
        <Rows>
          <SoundSettings />
        </Rows>
      );
    case 'app':
      return (
        <Rows>
          {insideHost && <MiniTimerSetting />}
          {insideHost && <NotesAppSettings />}
          <AppSettings />
        </Rows>
      );
    case 'data':
      return <DataSection />;
    case 'help':
      return <HelpSettings />;
    default:
      return null;
  }
}

// The section shown is kept for the page's lifetime.
let keptSection: Section = 'account';

export function SettingsPage({ profile }: { profile: Profile }) {
  const { t } = useI18n();
  const { insideHost } = useApp();
  const [section, setSection] = useState<Section>(keptSection);
  const choose = (next: Section) => {
    keptSection = next;
    setSection(next);
  };
  const tabs = order.filter((id) => sectionContent(id, profile, insideHost) !== null).map((id) => ({ id, label: t(`settings.sections.${id}`) }));
  const shown = tabs.some((tab) => tab.id === section) ? section : 'account';
  return (
    <main class="vo-page vo-settings" data-page="settings">
      <header class="vo-page__head">
        <h1 class="vo-page__title">{t('settings.title')}</h1>
      </header>
      <div class="vo-tabs vo-settings__tabs" role="tablist" aria-label={t('settings.title')}>
        {tabs.map((tab) => (
          <button
            key={tab.id}
            type="button"
            role="tab"
            id={`settings-tab-${tab.id}`}
            aria-selected={tab.id === shown}
            aria-controls={`settings-panel-${tab.id}`}
            tabIndex={tab.id === shown ? 0 : -1}
            class={`vo-tabs__tab${tab.id === shown ? ' is-current' : ''}`}
            data-section={tab.id}
            onClick={() => choose(tab.id)}
            onKeyDown={(e) => {
              if (e.key !== 'ArrowRight' && e.key !== 'ArrowLeft') return;
              const i = tabs.findIndex((x) => x.id === shown);
              const next = tabs[(i + (e.key === 'ArrowRight' ? 1 : tabs.length - 1)) % tabs.length];
              choose(next.id);
              document.getElementById(`settings-tab-${next.id}`)?.focus();
            }}
          >
            {tab.label}
          </button>
        ))}
      </div>
      <div key={shown} role="tabpanel" id={`settings-panel-${shown}`} aria-labelledby={`settings-tab-${shown}`} class="vo-settings__panel" data-section-panel={shown}>
        {sectionContent(shown, profile, insideHost)}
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

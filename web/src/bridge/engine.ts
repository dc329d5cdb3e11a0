// Typed wrappers of the engine calls the frame and the account screens use, and the shapes of what
// they answer and of the engine's events.
import type { Bridge } from './client';

export interface SessionUser {
  id: string;
  name: string;
  email: string;
}

// Who is signed in, as the engine derives it. `home` is where a signed-out user goes.
export interface SessionState {
  state: 'loading' | 'signed-out' | 'signed-in';
  user?: SessionUser;
  offline: boolean;
  home: '/signin' | '/signup';
}

// What a sign-out did. Not signed out: `unsent` changes have not reached the service and nothing
// happened; `question` says so in words. Signed out without `revoked`: the service could not be
// told to end the session (the engine ends it later); `notice` says so.
export interface SignOutAnswer extends SessionState {
  signedOut: boolean;
  unsent: number;
  question: string;
  revoked: boolean;
  notice: string;
}

export interface Today {
  today: string;
  label: string;
  timeZone: string;
}

export interface LocaleInfo {
  locale: 'ru' | 'en' | null;
  resolved: 'ru' | 'en';
  firstRun: boolean;
}

export interface FrameStart {
  restore: string | null;
  locale: LocaleInfo;
  session: SessionState;
  today: Today;
  preferences: Record<string, unknown> | null;
  serviceOrigin: string;
}

export interface Profile {
  id: string;
  name: string;
  username: string | null;
  avatarUrl: string | null;
  email: string;
  locale: string;
  timezone: string;
}

export interface SyncLine {
  icon: 'warning' | 'offline' | 'spinner' | 'dot';
  text: string;
  danger: boolean;
}

export interface SyncStatus {
  userId: string;
  state: 'idle' | 'syncing' | 'offline' | 'error';
  pending: number;
  indicator: SyncLine;
  line: SyncLine;
  notice: string;
}

export interface OpenedSession {
  userId: string;
  workspaceId: string;
  profile: Profile | null;
  storageNotice: string;
  sync: SyncStatus | null;
}

export interface PendingAuth {
  mode: 'signin' | 'signup';
  email: string;
  name: string;
  username?: string;
  at: number;
}

export interface StartAnswer {
  codeless: boolean;
  pending?: PendingAuth;
  session?: SessionState;
}

export type UsernameState = 'invalid' | 'free' | 'taken' | 'unknown';

export interface SignUpFields {
  name: string;
  username: string;
  email: string;
  password: string;
}

export function engine(b: Bridge) {
  return {
    frameStart: (args: { path: string; search: string; hash: string; firstLoad: boolean }) =>
      b.call<FrameStart>('frame.start', args),
    pageShown: (path: string) => b.call<{ stored: boolean }>('frame.pageShown', { path }),
    visibility: (visible: boolean) => b.call<null>('window.visibility', { visible }),
    online: (online: boolean) => b.call<null>('platform.online', { online }),
    today: () => b.call<Today>('clock.today'),
    setLocale: (locale: 'ru' | 'en') => b.call<LocaleInfo>('locale.set', { locale }),

    sessionState: () => b.call<SessionState>('session.state'),
    openSession: (userId: string) => b.call<OpenedSession>('session.open', { userId }),
    signOut: (wipe: boolean, discard = false) => b.call<SignOutAnswer>('session.signOut', { wipe, discard }),
    syncStatus: () => b.call<SyncStatus | null>('sync.status'),
    syncNow: () => b.call<SyncStatus | null>('sync.now'),

    pending: (mode: 'signin' | 'signup', stored: unknown) =>
      b.call<{ pending: PendingAuth | null }>('auth.pending', { mode, stored }),
    signUpStart: (fields: SignUpFields & { consent: boolean }) => b.call<StartAnswer>('auth.signUpStart', { ...fields }),
    signUpVerify: (fields: SignUpFields & { code: string }) =>
      b.call<{ session: SessionState }>('auth.signUpVerify', { ...fields }),
    signInStart: (email: string, password: string) => b.call<StartAnswer>('auth.signInStart', { email, password }),
    signInVerify: (email: string, password: string, code: string) =>
      b.call<{ session: SessionState }>('auth.signInVerify', { email, password, code }),
    // codeless: the service mails no codes (the one inside the program), so no step asks for one.
    authOptions: () => b.call<{ codeless: boolean }>('auth.options'),
    // token: the reset link's, when the program could read the letter itself.
    requestPasswordReset: (email: string) =>
      b.call<{ message: string; hint: string; token?: string }>('auth.requestPasswordReset', { email }),
    resetPassword: (token: string, newPassword: string, repeat: string) =>
      b.call<{ message: string }>('auth.resetPassword', { token, newPassword, repeat }),

    usernameCheck: (value: string) => b.call<{ state: UsernameState; message: string }>('account.usernameCheck', { value }),
    profile: () => b.call<{ profile: Profile | null }>('account.profile'),
    passwordCode: () => b.call<object>('account.passwordCode'),
    changePassword: (code: string, newPassword: string, repeat: string) =>
      b.call<{ message: string }>('account.changePassword', { code, newPassword, repeat }),
    emailCode: () => b.call<object>('account.emailCode'),
    // codeless: the address has switched already, and `message` says so.
    emailNew: (code: string, newEmail: string) =>
      b.call<{ email: string; codeless?: boolean; message?: string }>('account.emailNew', { code, newEmail }),
    changeEmail: (code: string, newEmail: string) =>
      b.call<{ message: string }>('account.changeEmail', { code, newEmail }),
    deleteCode: () => b.call<object>('account.deleteCode'),
    deleteAccount: (code: string) => b.call<object>('account.delete', { code }),
    revokeOtherSessions: () => b.call<{ message: string }>('account.revokeOtherSessions'),
    changeName: (name: string) => b.call<{ message: string; profile: Profile }>('account.changeName', { name }),
    changeUsername: (username: string) =>
      b.call<{ message: string; profile: Profile }>('account.changeUsername', { username }),
    uploadAvatar: (jpeg: Uint8Array) => b.callRaw<{ message: string; profile: Profile }>('account.uploadAvatar', jpeg),
    removeAvatar: () => b.call<{ profile: Profile }>('account.removeAvatar'),
  };
}

export type Engine = ReturnType<typeof engine>;

// The page routes and their guards. Which state the account is in comes from the engine; these
// functions only say what a path renders in that state.
import type { SessionState } from '../bridge';

export type PublicRoute = 'signin' | 'signup' | 'forgot-password' | 'reset-password';
export type AccountPage =
  | 'today'
  | 'inbox'
  | 'upcoming'
  | 'calendar'
  | 'settings'
  | 'notes'
  | 'timer'
  | 'projects'
  | 'project'
  | 'habits'
  | 'logbook'
  | 'stats'
  | 'capabilities'
  | 'trash'
  | 'admin';

export type Route =
  | { kind: 'public'; name: PublicRoute }
  | { kind: 'account'; page: AccountPage; params: Record<string, string> }
  | { kind: 'redirect'; to: string };

const accountPages: Record<string, AccountPage> = {
  '/today': 'today',
  '/inbox': 'inbox',
  '/upcoming': 'upcoming',
  '/calendar': 'calendar',
  '/settings': 'settings',
  '/notes': 'notes',
  '/timer': 'timer',
  '/projects': 'projects',
  '/habits': 'habits',
  '/logbook': 'logbook',
  '/stats': 'stats',
  '/capabilities': 'capabilities',
  '/trash': 'trash',
  '/admin': 'admin',
};

export function matchRoute(path: string, insideHost: boolean): Route {
  const p = path.length > 1 ? path.replace(/\/+$/, '') : path;
  switch (p) {
    case '/signin':
      return { kind: 'public', name: 'signin' };
    case '/signup':
      return { kind: 'public', name: 'signup' };
    case '/forgot-password':
      return { kind: 'public', name: 'forgot-password' };
    case '/reset-password':
      return { kind: 'public', name: 'reset-password' };
    case '/dev-playground':
      return { kind: 'redirect', to: '/signin' };
    case '/':
      return { kind: 'redirect', to: '/today' };
    case '/admin':
      // Inside the desktop program the administration page is not offered.
      return insideHost ? { kind: 'redirect', to: '/today' } : { kind: 'account', page: 'admin', params: {} };
  }
  const project = /^\/projects\/([^/]+)$/.exec(p);
  if (project) return { kind: 'account', page: 'project', params: { projectId: decodeURIComponent(project[1]) } };
  const page = accountPages[p];
  if (page) return { kind: 'account', page, params: {} };
  return { kind: 'redirect', to: '/today' };
}

export type Decision =
  | { show: 'public'; name: PublicRoute }
  | { show: 'loading' }
  | { show: 'account'; page: AccountPage; params: Record<string, string> }
  | { show: 'redirect'; to: string };

const signedInAway: PublicRoute[] = ['signin', 'signup', 'forgot-password'];

export function guard(route: Route, session: SessionState): Decision {
  if (route.kind === 'redirect') return { show: 'redirect', to: route.to };
  if (route.kind === 'public') {
    if (session.state === 'signed-in' && signedInAway.includes(route.name)) return { show: 'redirect', to: '/today' };
    return { show: 'public', name: route.name };
  }
  if (session.state === 'loading') return { show: 'loading' };
  if (session.state === 'signed-out') return { show: 'redirect', to: session.home };
  return { show: 'account', page: route.page, params: route.params };
}

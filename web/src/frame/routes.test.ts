import { describe, expect, it } from 'vitest';

import type { SessionState } from '../bridge';
import { guard, matchRoute } from './routes';

const loading: SessionState = { state: 'loading', offline: false, home: '/signup' };
const signedOutNew: SessionState = { state: 'signed-out', offline: false, home: '/signup' };
const signedOutBefore: SessionState = { state: 'signed-out', offline: false, home: '/signin' };
const signedIn: SessionState = { state: 'signed-in', offline: true, user: { id: 'u', name: 'A', email: 'a@x.ru' }, home: '/signin' };

describe('routes and guards', () => {
  it('matches the account and public routes', () => {
    expect(matchRoute('/today', true)).toEqual({ kind: 'account', page: 'today', params: {} });
    expect(matchRoute('/projects/p-1', true)).toEqual({ kind: 'account', page: 'project', params: { projectId: 'p-1' } });
    expect(matchRoute('/signup', true)).toEqual({ kind: 'public', name: 'signup' });
    expect(matchRoute('/', true)).toEqual({ kind: 'redirect', to: '/today' });
    expect(matchRoute('/dev-playground', true)).toEqual({ kind: 'redirect', to: '/signin' });
    expect(matchRoute('/admin', true)).toEqual({ kind: 'redirect', to: '/today' });
    expect(matchRoute('/admin', false)).toEqual({ kind: 'account', page: 'admin', params: {} });
    expect(matchRoute('/settings/', true)).toEqual({ kind: 'account', page: 'settings', params: {} });
  });

  it('sends each session state where it belongs', () => {
    const today = matchRoute('/today', true);
    expect(guard(today, loading)).toEqual({ show: 'loading' });
    expect(guard(today, signedOutNew)).toEqual({ show: 'redirect', to: '/signup' });
    expect(guard(today, signedOutBefore)).toEqual({ show: 'redirect', to: '/signin' });
    expect(guard(today, signedIn)).toEqual({ show: 'account', page: 'today', params: {} });
    for (const path of ['/signin', '/signup', '/forgot-password']) {
      expect(guard(matchRoute(path, true), signedIn)).toEqual({ show: 'redirect', to: '/today' });
      expect(guard(matchRoute(path, true), signedOutBefore).show).toBe('public');
    }
    // The reset page works signed in or not.
    expect(guard(matchRoute('/reset-password', true), signedIn)).toEqual({ show: 'public', name: 'reset-password' });
  });
});

// The main window's root: the language (with the first-run picker), the account gate and the
// routes. Rendered on every route; the signed-in part is rebuilt when the user changes.
import { useEffect, useMemo, useState } from 'preact/hooks';

import { AuthScreen } from '../account/AuthScreen';
import { ForgotPassword } from '../account/ForgotPassword';
import { ResetPassword } from '../account/ResetPassword';
import type { FrameStart } from '../bridge';
import { Toaster } from '../ui/toasts';
import type { App } from './app';
import { AppContext } from './app';
import { I18nContext, makeI18n } from './i18n';
import type { Locale } from './i18n';
import { LanguagePicker } from './LanguagePicker';
import { LoadingScreen } from './LoadingScreen';
import { navigate, usePath } from './router';
import { guard, matchRoute } from './routes';
import { SignedInFrame } from './SignedInFrame';
import { useStore } from './store';

export function RootFrame({ app, start }: { app: App; start: FrameStart }) {
  const locale = useStore(app.locale);
  const session = useStore(app.session);
  const path = usePath();
  const [picking, setPicking] = useState(start.locale.firstRun);
  const i18n = useMemo(() => makeI18n(locale), [locale]);

  useEffect(() => {
    document.documentElement.lang = locale;
  }, [locale]);

  const decision = guard(matchRoute(path, app.insideHost), session);
  useEffect(() => {
    if (!picking && decision.show === 'redirect') navigate(decision.to, { replace: true });
  }, [picking, decision.show === 'redirect' ? decision.to : '']);

  const choose = (chosen: Locale) => {
    app.locale.set(chosen);
    setPicking(false);
    app.engine.setLocale(chosen).catch(() => {});
  };

  let content;
  if (picking) {
    content = <LanguagePicker initial={locale} onChoose={choose} />;
  } else if (decision.show === 'public') {
    content =
      decision.name === 'forgot-password' ? (
        <ForgotPassword />
      ) : decision.name === 'reset-password' ? (
        <ResetPassword />
      ) : (
        <AuthScreen key={decision.name} mode={decision.name === 'signup' ? 'signup' : 'signin'} />
      );
  } else if (decision.show === 'account' && session.state === 'signed-in' && session.user) {
    content = <SignedInFrame key={session.user.id} user={session.user} offline={session.offline} page={decision.page} params={decision.params} />;
  } else {
    content = <LoadingScreen />;
  }

  return (
    <AppContext.Provider value={app}>
      <I18nContext.Provider value={i18n}>
        {content}
        <Toaster />
      </I18nContext.Provider>
    </AppContext.Provider>
  );
}

import { AppMark } from '../ui/Icon';
import { Spinner } from '../ui/Spinner';
import { useI18n } from './i18n';

// The app icon and a spinner while the account is being read or opened.
export function LoadingScreen() {
  const { t } = useI18n();
  return (
    <main class="vo-loading" data-screen="loading">
      <AppMark size={56} />
      <div class="vo-loading__line">
        <Spinner size={16} />
        <span>{t('app.loading')}</span>
      </div>
    </main>
  );
}

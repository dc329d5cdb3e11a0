// System notifications of the main window, through the platform's notification service. Permission
// is asked for when a notification is first wanted; a refusal, or a platform without notifications,
// is silently accepted: the app keeps working without them.
export interface NotifyOptions {
  // No sound of the system's own (the app plays its own sound instead).
  silent?: boolean;
}

type NotificationApi = typeof Notification;

function api(): NotificationApi | null {
  return (globalThis as { Notification?: NotificationApi }).Notification ?? null;
}

// Whether notifications may be shown now, asking once when nothing was decided yet.
export async function notificationsAllowed(): Promise<boolean> {
  const N = api();
  if (!N) return false;
  if (N.permission === 'default') {
    try {
      await N.requestPermission();
    } catch {
      return false;
    }
  }
  return N.permission === 'granted';
}

export async function showNotification(title: string, body: string, options: NotifyOptions = {}): Promise<void> {
  try {
    if (!(await notificationsAllowed())) return;
    const N = api()!;
    new N(title, { body, silent: options.silent ?? false });
  } catch {
    // a notification the platform refuses is ignored
  }
}

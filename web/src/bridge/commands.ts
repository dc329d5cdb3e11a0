// Typed wrappers of the host's commands, named as the host names them.

import type { Bridge } from './client';

export interface AppInfo {
  name: string;
  identifier: string;
  version: string;
  mode: 'desktop' | 'browser';
  window: string;
  serviceOrigin: string;
  serviceEmbedded: boolean;
}

export function commands(b: Bridge) {
  return {
    openUrl: (url: string) => b.call<null>('open_url', { url }),
    fitQuick: (height: number | null) => b.call<null>('fit_quick', { height }),
    hideQuick: () => b.call<null>('hide_quick'),
    focusMain: () => b.call<null>('focus_main'),
    startDragging: () => b.call<null>('start_dragging'),
    showMiniTimer: () => b.call<null>('show_mini_timer'),
    hideMiniTimer: () => b.call<null>('hide_mini_timer'),
    openNotesList: () => b.call<null>('open_notes_list'),
    setTrayLabels: (open: string, quit: string) => b.call<null>('set_tray_labels', { open, quit }),
    setAppIcon: (name: string) => b.call<null>('set_app_icon', { name }),
    autostartEnable: () => b.call<null>('autostart_enable'),
    autostartDisable: () => b.call<null>('autostart_disable'),
    autostartIsEnabled: () => b.call<boolean>('autostart_is_enabled'),
    // The name goes percent-encoded, as the header allows only printable ASCII.
    saveFile: (bytes: Uint8Array, name: string) =>
      b.callRaw<boolean>('save_file', bytes, { 'x-file-name': encodeURIComponent(name) }),
    pagePainted: () => b.call<null>('page_painted'),
    appInfo: () => b.call<AppInfo>('app.info'),
  };
}

// What the sync status says to the user: the sidebar indicator and the line in the settings.
//
// Sidebar, first match: error (warning icon, danger colour, "sync.error" with the error's message);
// offline (no-network icon, "sync.pending" when changes wait, else "sync.offline"); syncing or
// changes waiting (spinner, "sync.pending" when changes wait, else "sync.syncing"); otherwise a dot
// in the success colour with "sync.synced". The settings line checks error, offline (always
// "sync.offline"), pending, syncing, synced, in that order.
#pragma once

#include "i18n/i18n.h"
#include "sync/sync_engine.h"

#include <boost/json.hpp>

#include <string>
#include <string_view>

namespace vorsel {

enum class SyncIcon { Warning, NoNetwork, Spinner, Dot };

// "warning", "offline", "spinner", "dot".
std::string_view syncIconName(SyncIcon icon);

struct SyncIndicator {
  SyncIcon icon = SyncIcon::Dot;
  std::string text;
  bool danger = false;  // shown in the danger colour

  // {icon, text, danger}
  json::object toJson() const;
};

SyncIndicator syncIndicator(const SyncStatus& status, Locale locale);
SyncIndicator syncSettingsLine(const SyncStatus& status, Locale locale);

// The notice above the status for a session without the durable database: "sync.notPersistent"
// for "other-tab", "sync.notPersistentBrowser" for "unsupported" and "error", empty otherwise.
std::string storageNotice(std::string_view fallbackReason, Locale locale);

}  // namespace vorsel

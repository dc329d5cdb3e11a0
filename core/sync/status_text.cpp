/*
 * Turns a SyncStatus into the icon, localized text and danger flag shown in the sidebar and in the
 * settings. It also picks the notice for a session without the durable database. Text comes from
 * translation keys through t and plural, so the count of waiting changes selects the plural form.
 */
#include "sync/status_text.h"

#include "storage/storage.h"

namespace vorsel {

namespace {

std::string errorText(const SyncStatus& status, Locale locale) {
  // An error state with no attached error still yields the sync.error text, with an empty message.
  return t(locale, "sync.error", {{"message", status.error ? status.error->message() : std::string()}});
}

std::string pendingText(const SyncStatus& status, Locale locale) {
  return plural(locale, "sync.pending", static_cast<double>(status.pending));
}

}  // namespace

std::string_view syncIconName(SyncIcon icon) {
  switch (icon) {
    case SyncIcon::Warning: return "warning";
    case SyncIcon::NoNetwork: return "offline";
    case SyncIcon::Spinner: return "spinner";
    case SyncIcon::Dot: return "dot";
  }
  // Reached only for values outside the four enumerators.
  return "dot";
}

json::object SyncIndicator::toJson() const {
  return {{"icon", syncIconName(icon)}, {"text", text}, {"danger", danger}};
}

SyncIndicator syncIndicator(const SyncStatus& status, Locale locale) {
  if (status.state == sync_state::kError) return {SyncIcon::Warning, errorText(status, locale), true};
  if (status.state == sync_state::kOffline)
    return {SyncIcon::NoNetwork, status.pending > 0 ? pendingText(status, locale) : t(locale, "sync.offline"), false};
  // Waiting changes show the spinner and count even when the state is idle.
  if (status.state == sync_state::kSyncing || status.pending > 0)
    return {SyncIcon::Spinner, status.pending > 0 ? pendingText(status, locale) : t(locale, "sync.syncing"), false};
  return {SyncIcon::Dot, t(locale, "sync.synced"), false};
}

SyncIndicator syncSettingsLine(const SyncStatus& status, Locale locale) {
  if (status.state == sync_state::kError) return {SyncIcon::Warning, errorText(status, locale), true};
  if (status.state == sync_state::kOffline) return {SyncIcon::NoNetwork, t(locale, "sync.offline"), false};
  if (status.pending > 0) return {SyncIcon::Spinner, pendingText(status, locale), false};
  if (status.state == sync_state::kSyncing) return {SyncIcon::Spinner, t(locale, "sync.syncing"), false};
  return {SyncIcon::Dot, t(locale, "sync.synced"), false};
}

std::string storageNotice(std::string_view fallbackReason, Locale locale) {
  if (fallbackReason == fallback::kOtherTab) return t(locale, "sync.notPersistent");
  if (fallbackReason == fallback::kUnsupported || fallbackReason == fallback::kError)
    return t(locale, "sync.notPersistentBrowser");
  // Any other reason, an empty one included, gives empty text, so no notice is shown.
  return {};
}

}  // namespace vorsel

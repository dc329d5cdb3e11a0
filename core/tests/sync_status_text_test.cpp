// What the sync indicator and the settings line say for each status.
#include "sync/status_text.h"

#include <gtest/gtest.h>

namespace vorsel {
namespace {

// Builds a SyncStatus from a state, a pending count and an optional error, and leaves the other
// fields at their defaults.
SyncStatus status(std::string_view state, std::size_t pending, std::optional<VorselError> error = std::nullopt) {
  SyncStatus s;
  s.state = std::string(state);
  s.pending = pending;
  s.error = std::move(error);
  return s;
}

TEST(SyncStatusText, SidebarTakesTheFirstMatch) {
  struct Case {
    SyncStatus status;
    SyncIcon icon;
    const char* ru;
    const char* en;
    bool danger;
  };
  // The text follows priority: a stopped error first, then a pending count, then the offline or
  // syncing line, then Synced. The icon follows the state, so an idle status with pending changes
  // shows the spinner.
  const Case cases[] = {
      {status("error", 3, VorselError(codes::kClientOutdated, "Обновите программу")), SyncIcon::Warning,
       "Синхронизация остановлена: Обновите программу", "Sync stopped: Обновите программу", true},
      {status("error", 0), SyncIcon::Warning, "Синхронизация остановлена: ", "Sync stopped: ", true},
      {status("offline", 0), SyncIcon::NoNetwork, "Нет сети — изменения сохранены на устройстве",
       "Offline — changes are saved on this device", false},
      {status("offline", 1), SyncIcon::NoNetwork, "1 изменение ждёт отправки", "1 change waiting to sync", false},
      {status("syncing", 0), SyncIcon::Spinner, "Синхронизация…", "Syncing…", false},
      {status("syncing", 3), SyncIcon::Spinner, "3 изменения ждут отправки", "3 changes waiting to sync", false},
      {status("idle", 5), SyncIcon::Spinner, "5 изменений ждут отправки", "5 changes waiting to sync", false},
      {status("idle", 21), SyncIcon::Spinner, "21 изменение ждёт отправки", "21 changes waiting to sync", false},
      {status("idle", 0), SyncIcon::Dot, "Синхронизировано", "Synced", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.ru);
    auto ru = syncIndicator(c.status, Locale::Ru);
    EXPECT_EQ(ru.icon, c.icon);
    EXPECT_EQ(ru.text, c.ru);
    EXPECT_EQ(ru.danger, c.danger);
    EXPECT_EQ(syncIndicator(c.status, Locale::En).text, c.en);
  }
}

TEST(SyncStatusText, SettingsLineOrder) {
  // Unlike the sidebar, the settings line shows the offline sentence even when 4 changes are
  // pending.
  EXPECT_EQ(syncSettingsLine(status("offline", 4), Locale::En).text, "Offline — changes are saved on this device");
  EXPECT_EQ(syncSettingsLine(status("syncing", 2), Locale::En).text, "2 changes waiting to sync");
  EXPECT_EQ(syncSettingsLine(status("syncing", 0), Locale::En).text, "Syncing…");
  EXPECT_EQ(syncSettingsLine(status("idle", 0), Locale::Ru).text, "Синхронизировано");
  auto error = syncSettingsLine(status("error", 2, VorselError(codes::kInternal, "boom")), Locale::En);
  EXPECT_EQ(error.text, "Sync stopped: boom");
  EXPECT_TRUE(error.danger);
  // toJson writes the icon in lowercase and keeps the key order icon, text, danger.
  EXPECT_EQ(json::serialize(error.toJson()), R"({"icon":"warning","text":"Sync stopped: boom","danger":true})");
}

TEST(SyncStatusText, StorageNotices) {
  EXPECT_EQ(storageNotice("other-tab", Locale::En),
            "Vorsel is open in another tab — this tab does not save data on the device");
  // The error and unsupported kinds share one notice.
  EXPECT_EQ(storageNotice("error", Locale::Ru), storageNotice("unsupported", Locale::Ru));
  EXPECT_TRUE(storageNotice("error", Locale::Ru).starts_with("Этот браузер"));
  // An empty kind gives an empty notice.
  EXPECT_EQ(storageNotice("", Locale::Ru), "");
}

}  // namespace
}  // namespace vorsel

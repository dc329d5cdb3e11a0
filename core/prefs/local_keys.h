// Local and session storage: the small string key-value stores behind every "vorsel…" key.
//
// Local storage outlives the process: it is one JSON file in the app data directory, owned by the
// engine and shared by all windows. Access is always guarded: a file that cannot be read or parsed
// reads as empty, and a write that cannot reach the disk is ignored while the new value stays in
// memory for the rest of the session. Session storage belongs to one window and lives in memory.
#pragma once

#include <filesystem>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace vorsel {

// The per-user app data directory: $XDG_CONFIG_HOME/app.vorsel.desktop, or
// ~/.config/app.vorsel.desktop when XDG_CONFIG_HOME is unset, empty or relative. The directory is
// created (mode 0700) when missing; a failure to create it is not reported here, the stores that use
// it simply find it unusable.
std::filesystem::path appDataDirectory();

// The local storage of the device. Reads are served from memory; every change is written through at
// once by replacing the whole file atomically (a temporary file in the same directory is written,
// synced and renamed over the old one), so a crash leaves either the old or the new file, never a
// torn one. The file is private to the user (mode 0600). Safe to use from any thread.
class LocalKeyStore {
 public:
  // The file's name inside the directory.
  static constexpr std::string_view kFileName = "local-storage.json";

  // Opens the store kept in `directory` and reads it once. A missing, unreadable or corrupt file
  // gives an empty store; a corrupt file is moved aside to kFileName + ".corrupt" so the next write
  // does not destroy what is left of it.
  explicit LocalKeyStore(std::filesystem::path directory);

  LocalKeyStore(const LocalKeyStore&) = delete;
  LocalKeyStore& operator=(const LocalKeyStore&) = delete;

  // The value under `key`, or nothing when it is absent.
  std::optional<std::string> get(std::string_view key) const;

  // Stores `value` under `key`. The value is kept in memory in any case; the result says whether it
  // also reached the disk (callers are free to ignore it, as the storage contract does).
  bool set(std::string_view key, std::string value);

  // Removes `key`; same persistence contract as set().
  bool remove(std::string_view key);

  // Every key, in byte order.
  std::vector<std::string> keys() const;

  // True when some key other than `except` begins with `prefix`.
  bool hasKeyWithPrefix(std::string_view prefix, std::string_view except = {}) const;

  const std::filesystem::path& filePath() const { return file_; }

 private:
  void load();
  // Writes `text` as the new file. Called with writeMutex_ held.
  bool persist(const std::string& text) const;
  std::string serialiseLocked() const;

  std::filesystem::path directory_;
  std::filesystem::path file_;
  mutable std::mutex mutex_;  // guards values_
  std::mutex writeMutex_;     // orders whole-file writes so a later state never loses to an earlier one
  std::map<std::string, std::string, std::less<>> values_;
};

// The session storage of one window: the same string map, in memory only. Safe from any thread.
class SessionKeyStore {
 public:
  std::optional<std::string> get(std::string_view key) const;
  void set(std::string_view key, std::string value);
  void remove(std::string_view key);

 private:
  mutable std::mutex mutex_;
  std::map<std::string, std::string, std::less<>> values_;
};

}  // namespace vorsel

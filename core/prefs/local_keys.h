// Local and session storage: the small string key-value stores behind every "vorsel…" key.
//
// Local storage outlives the process: it is one JSON file in the app data directory, owned by the
// engine and shared by all windows. Access is always guarded: a file that cannot be read or parsed
// reads as empty, and a write that cannot reach the disk is ignored while the new value stays in
// memory for the rest of the session. Session storage belongs to one window and lives in memory.
#pragma once

#include <condition_variable>
#include <cstdint>
#include <filesystem>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

namespace vorsel {

// The per-user app data directory: $XDG_CONFIG_HOME/app.vorsel.desktop, or
// ~/.config/app.vorsel.desktop when XDG_CONFIG_HOME is unset, empty or relative. The directory is
// created (mode 0700) when missing; a failure to create it is not reported here, the stores that use
// it simply find it unusable.
std::filesystem::path appDataDirectory();

// The local storage of the device. Reads are served from memory. Every change is applied in memory
// at once and handed to the store's writer thread, which writes the whole map to disk right away,
// folding changes that arrive while it is busy into its next write, so callers (the engine loop
// among them) never wait for the disk. Each write replaces the file atomically (a temporary file in
// the same directory is written, synced and renamed over the old one): a crash leaves either the
// old or the new file, never a torn one. A write that fails is dropped; the values stay in memory
// for the session and the next change tries again with everything. The file is private to the user
// (mode 0600). Safe to use from any thread.
//
// Like a browser's local storage the store has a quota: a change that would take the total size of
// keys and values past it is refused and changes nothing (custom sounds rely on this to report that
// there is no space left); it also keeps every whole-file write small.
class LocalKeyStore {
 public:
  // The file's name inside the directory.
  static constexpr std::string_view kFileName = "local-storage.json";
  // Bytes of keys and values (UTF-8) the store accepts in total.
  static constexpr std::size_t kDefaultQuotaBytes = 10u << 20;

  // Opens the store kept in `directory` and reads it once. A missing, unreadable or corrupt file
  // gives an empty store; a corrupt file is moved aside to kFileName + ".corrupt" so the next write
  // does not destroy what is left of it.
  explicit LocalKeyStore(std::filesystem::path directory, std::size_t quotaBytes = kDefaultQuotaBytes);

  // Writes what is still pending, then stops the writer.
  ~LocalKeyStore();

  LocalKeyStore(const LocalKeyStore&) = delete;
  LocalKeyStore& operator=(const LocalKeyStore&) = delete;

  // The value under `key`, or nothing when it is absent.
  std::optional<std::string> get(std::string_view key) const;

  // Stores `value` under `key`. False when the quota refuses the change (nothing changed); true
  // otherwise, whether or not the disk write that follows succeeds.
  bool set(std::string_view key, std::string value);

  // Removes `key`, if present.
  void remove(std::string_view key);

  // Waits until every change made so far has been written, or its write has failed. True when the
  // file now holds them.
  bool flush();

  // Every key, in byte order.
  std::vector<std::string> keys() const;

  // True when some key other than `except` begins with `prefix`.
  bool hasKeyWithPrefix(std::string_view prefix, std::string_view except = {}) const;

  const std::filesystem::path& filePath() const { return file_; }

 private:
  void load();
  void writerLoop();
  // Writes `text` as the new file; true when it is in place.
  bool persist(const std::string& text) const;
  std::string serialiseLocked() const;

  std::filesystem::path directory_;
  std::filesystem::path file_;
  const std::size_t quotaBytes_;

  mutable std::mutex mutex_;  // guards everything below
  std::map<std::string, std::string, std::less<>> values_;
  std::size_t usedBytes_ = 0;    // keys and values in values_
  std::uint64_t version_ = 0;    // bumped by every change
  std::uint64_t attempted_ = 0;  // the version the last write carried
  bool lastWriteOk_ = true;
  bool stopping_ = false;
  std::condition_variable changed_;  // the writer waits for a new version or the stop
  std::condition_variable written_;  // flush waits for a write attempt
  std::thread writer_;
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

// TextFiles: which file every text window shows, in which form it is kept on disk, and whether the
// window holds unsaved changes; and the reading and writing of those files.
//
// One registry for the whole process, keyed by window label ("txt-" + number). Safe on any
// thread: every read or update of the map takes the registry's mutex, briefly; file work takes a
// second mutex of its own, so two windows never read or write through the registry at the same
// moment, and a window's quick state updates (title, dirty flag) never wait for a disk.
//
// A task that fails (throws) while holding the mutex leaves the registry unusable ("poisoned"):
// every later use throws TextFilesPoisoned, as the state it left may be half-changed.
#pragma once

#include "notes_app/text_codec.h"

#include <boost/json.hpp>

#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace vorsel::host {

// Error texts of the text-file commands.
inline constexpr std::string_view kNoPath = "no-path";
inline constexpr std::string_view kTooLarge = "too-large";
inline constexpr std::string_view kPoisonedLock = "poisoned lock: another task failed inside";
// A write back to the file a window read with bytes it could not show as text (they were replaced
// or dropped), which would change those bytes for good. Saving under a new name is allowed.
inline constexpr std::string_view kUnshownBytes = "unshown-bytes";

// Files larger than this are not opened.
inline constexpr std::uintmax_t kTextFileLimit = 20'971'520;

struct TextFileEntry {
  std::optional<std::filesystem::path> path;  // none for an untitled text
  bool crlf = true;                           // lines end with CR LF on disk
  bool dirty = false;                         // set by the window
  TextEncoding encoding = TextEncoding::Utf8; // the form of the next save
  bool unshownBytes = false;                  // the text read lost bytes of the file (see above)
};

struct TextFilesPoisoned {};

// A failure of a text-file command: the text is its answer.
struct TextFileError {
  std::string text;
};

// The text-file record of a read: {name, text, encoding, crlf}, keys in that order.
boost::json::object textFileRecord(const std::optional<std::filesystem::path>& path, const DecodedText& text);
boost::json::object textFileRecord(const std::optional<std::filesystem::path>& path, DecodedText&& text);
// The save record: {name, encoding}.
boost::json::object saveRecord(const std::filesystem::path& path, TextEncoding encoding);

class TextFiles {
 public:
  // Registers `label` with `entry`, replacing what it had.
  void put(const std::string& label, TextFileEntry entry);
  // Forgets `label`; false when it had no entry.
  bool remove(std::string_view label);
  std::optional<TextFileEntry> get(std::string_view label);
  // Runs `change` on the entry of `label`; false when there is none.
  bool update(std::string_view label, const std::function<void(TextFileEntry&)>& change);

  // Labels of the windows with unsaved changes, in label order.
  std::vector<std::string> dirtyLabels();
  // A window showing `path` (compared component by component), if any.
  std::optional<std::string> labelShowing(const std::filesystem::path& path);
  // A window with an untitled text and no changes, if any.
  std::optional<std::string> cleanUntitled();
  std::vector<std::string> labels();

  // The next text-window label, "txt-" + a counter that starts at 0 and never repeats.
  std::string nextLabel();

  // Reads the entry's file: the untitled text is empty. Stores the encoding, the line-ending style
  // and whether bytes were lost in the entry, if it still shows that file.
  // Throws TextFileError ("unknown window", "too-large" or the system's text).
  boost::json::object read(const std::string& label);

  // Reads `path` as the new file of `label`: the entry is replaced only when the read succeeds.
  boost::json::object readInto(const std::string& label, const std::filesystem::path& path);

  // Writes `text` to the entry's file in the entry's form (or to `saveAs`, which then becomes the
  // entry's path); on success the entry takes the encoding written and is no longer dirty.
  // Throws TextFileError ("unknown window", "no-path", "unshown-bytes" or the system's text); a
  // failed write leaves the entry as it was.
  boost::json::object write(const std::string& label, std::string_view text,
                            const std::optional<std::filesystem::path>& saveAs = std::nullopt);

  // For tests: the next save runs `hook` between writing and renaming.
  void setSaveHookForTesting(std::function<void(const std::filesystem::path&)> hook);

 private:
  template <class F>
  auto locked(F&& f) -> decltype(f());

  std::mutex mutex_;
  bool poisoned_ = false;
  std::map<std::string, TextFileEntry, std::less<>> entries_;
  std::uint64_t counter_ = 0;

  std::mutex io_;  // file work, in arrival order
  std::function<void(const std::filesystem::path&)> saveHook_;
};

}  // namespace vorsel::host

/*
 * Keeps the registry of text windows and reads and writes their files. Map accessors run inside
 * locked, which holds mutex_ and poisons the registry if its callback throws. read, readInto and
 * write first take a copy of the entry, hold io_ for the disk work and the codec, and only then
 * reach the map again through update to store the outcome. Because the map lock is released during
 * disk work, each store checks again that the window still has an entry and, for read and write,
 * that it still shows the path used.
 */
#include "notes_app/text_files.h"

#include "command_rules.h"
#include "launch_request.h"
#include "platform/text_file_io.h"

#include <utility>

namespace vorsel::host {

namespace fs = std::filesystem;
namespace json = boost::json;

// Moves the decoded text into the JSON string; name is null for an untitled text.
json::object textFileRecord(const std::optional<fs::path>& path, DecodedText&& text) {
  json::object record;
  record["name"] = path ? json::value(path->filename().string()) : json::value(nullptr);
  record["text"] = json::string(std::move(text.text));
  record["encoding"] = encodingName(text.encoding);
  record["crlf"] = text.crlf;
  return record;
}

json::object textFileRecord(const std::optional<fs::path>& path, const DecodedText& text) {
  DecodedText copy = text;
  return textFileRecord(path, std::move(copy));
}

json::object saveRecord(const fs::path& path, TextEncoding encoding) {
  return {{"name", path.filename().string()}, {"encoding", encodingName(encoding)}};
}

namespace {

DecodedText readPath(const fs::path& path) {
  // A file over kTextFileLimit gives too-large instead of partial text.
  platform::FileRead read = platform::readWholeFile(path, kTextFileLimit);
  if (read.tooLarge) throw TextFileError{std::string(kTooLarge)};
  if (read.error) throw TextFileError{*read.error};
  return decodeTextFile(read.bytes);
}

TextFileError unknownWindow() { return TextFileError{std::string(kUnknownWindow)}; }

}  // namespace

// An exception from f, including one from an update callback, sets poisoned_ before it propagates;
// lock_guard releases the mutex either way.
template <class F>
auto TextFiles::locked(F&& f) -> decltype(f()) {
  std::lock_guard lock(mutex_);
  if (poisoned_) throw TextFilesPoisoned{};
  try {
    return f();
  } catch (...) {
    poisoned_ = true;
    throw;
  }
}

void TextFiles::put(const std::string& label, TextFileEntry entry) {
  locked([&] { entries_[label] = std::move(entry); });
}

bool TextFiles::remove(std::string_view label) {
  return locked([&] {
    auto it = entries_.find(label);
    if (it == entries_.end()) return false;
    entries_.erase(it);
    return true;
  });
}

std::optional<TextFileEntry> TextFiles::get(std::string_view label) {
  return locked([&]() -> std::optional<TextFileEntry> {
    auto it = entries_.find(label);
    if (it == entries_.end()) return std::nullopt;
    // Returns a copy, so callers work on a snapshot without holding the lock.
    return it->second;
  });
}

// change runs while mutex_ is held, and std::mutex is not recursive, so change must not call back
// into this registry.
bool TextFiles::update(std::string_view label, const std::function<void(TextFileEntry&)>& change) {
  return locked([&] {
    auto it = entries_.find(label);
    if (it == entries_.end()) return false;
    change(it->second);
    return true;
  });
}

std::vector<std::string> TextFiles::dirtyLabels() {
  return locked([&] {
    std::vector<std::string> out;
    for (const auto& [label, entry] : entries_) {
      // std::map order is string order, so "txt-10" comes before "txt-2".
      if (entry.dirty) out.push_back(label);
    }
    return out;
  });
}

std::optional<std::string> TextFiles::labelShowing(const fs::path& path) {
  return locked([&]() -> std::optional<std::string> {
    for (const auto& [label, entry] : entries_) {
      if (entry.path && samePath(*entry.path, path)) return label;
    }
    return std::nullopt;
  });
}

std::optional<std::string> TextFiles::cleanUntitled() {
  return locked([&]() -> std::optional<std::string> {
    for (const auto& [label, entry] : entries_) {
      if (!entry.path && !entry.dirty) return label;
    }
    return std::nullopt;
  });
}

std::vector<std::string> TextFiles::labels() {
  return locked([&] {
    std::vector<std::string> out;
    for (const auto& [label, entry] : entries_) out.push_back(label);
    return out;
  });
}

std::string TextFiles::nextLabel() {
  // The counter grows under the lock, so concurrent callers get different labels.
  return locked([&] { return "txt-" + std::to_string(counter_++); });
}

json::object TextFiles::read(const std::string& label) {
  std::optional<TextFileEntry> entry = get(label);
  if (!entry) throw unknownWindow();
  // An untitled window reads as empty text in the entry's form, without touching the disk.
  if (!entry->path) {
    DecodedText empty;
    empty.encoding = entry->encoding;
    empty.crlf = entry->crlf;
    return textFileRecord(std::nullopt, std::move(empty));
  }
  // get has already released the map lock, so other windows' state updates go on during the read.
  std::lock_guard io(io_);
  DecodedText decoded = readPath(*entry->path);
  update(label, [&](TextFileEntry& e) {
    // The window may have switched files during the read, for example through readInto or a save
    // as; the results then belong to another path and are dropped.
    if (e.path != entry->path) return;
    e.encoding = decoded.encoding;
    e.crlf = decoded.crlf;
    e.unshownBytes = decoded.lossy;
  });
  return textFileRecord(entry->path, std::move(decoded));
}

json::object TextFiles::readInto(const std::string& label, const fs::path& path) {
  // Checked first to spare a disk read for an unknown label; the update below checks again.
  if (!get(label)) throw unknownWindow();
  std::lock_guard io(io_);
  DecodedText decoded = readPath(path);
  TextFileEntry fresh;
  fresh.path = path;
  fresh.encoding = decoded.encoding;
  fresh.crlf = decoded.crlf;
  fresh.unshownBytes = decoded.lossy;
  // The window may have closed while its file was read.
  if (!update(label, [&](TextFileEntry& e) { e = fresh; })) throw unknownWindow();
  return textFileRecord(fresh.path, std::move(decoded));
}

json::object TextFiles::write(const std::string& label, std::string_view text, const std::optional<fs::path>& saveAs) {
  std::optional<TextFileEntry> entry = get(label);
  if (!entry) throw unknownWindow();
  const std::optional<fs::path> target = saveAs ? saveAs : entry->path;
  if (!target) throw TextFileError{std::string(kNoPath)};
  // A save as is allowed despite unshown bytes, because the original file keeps them.
  if (!saveAs && entry->unshownBytes) throw TextFileError{std::string(kUnshownBytes)};

  std::lock_guard io(io_);
  // Uses the form from the copied entry; a code page 1251 text may come back as UTF-8 with a mark,
  // which is what the entry stores.
  EncodedText encoded = encodeTextFile(text, entry->encoding, entry->crlf);
  platform::SaveHooks hooks;
  hooks.beforeRename = saveHook_;
  if (auto error = platform::saveFileSafely(*target, encoded.bytes, hooks)) throw TextFileError{*error};
  update(label, [&](TextFileEntry& e) {
    // A save as moves the entry to the new path first, so the check below passes for it. A plain
    // save whose window switched files in the meantime leaves that entry alone.
    if (saveAs) e.path = saveAs;
    if (e.path != target) return;
    e.encoding = encoded.encoding;
    e.dirty = false;
    e.unshownBytes = false;
  });
  return saveRecord(*target, encoded.encoding);
}

void TextFiles::setSaveHookForTesting(std::function<void(const fs::path&)> hook) {
  // Taken under io_ because write reads saveHook_ while holding io_.
  std::lock_guard io(io_);
  saveHook_ = std::move(hook);
}

}  // namespace vorsel::host

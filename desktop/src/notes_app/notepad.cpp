/*
 * Carries out notes-app mode on disk: each function takes a NotepadPlaces value and writes,
 * removes or edits only the marker, icon, menu entry or association list it names. enableNotesApp
 * writes the marker and then calls registerNotepad, which writes the icon, the desktop entry and
 * the "Added Associations" line in that order, stopping at the first failure. Errors come back as
 * text built from errno, and an empty optional means success. The association list is read whole
 * when it exists, passed through an edit function, and written back atomically only when the edit
 * changed it.
 */
#include "notes_app/notepad.h"

#include "platform/desktop_entries.h"
#include "platform/files.h"

#include <cerrno>
#include <functional>
#include <system_error>

namespace vorsel::host {

namespace fs = std::filesystem;

namespace {

// The directory counts as known only when it is non-empty and absolute, so the marker and icon are
// never placed relative to the current directory.
bool knownAppData(const NotepadPlaces& places) { return !places.appData.empty() && places.appData.is_absolute(); }

std::string lastError(std::string_view what, const fs::path& path) {
  // An errno of 0 becomes EIO so the message never names success; writers clear errno first so an
  // earlier call's value is not reported.
  const int error = errno ? errno : EIO;
  return std::string(what) + " " + path.string() + ": " + std::generic_category().message(error);
}

// Rewrites the association list through `edit`; a missing list starts empty.
std::optional<std::string> editAssociations(const NotepadPlaces& places,
                                            const std::function<std::string(std::string_view)>& edit) {
  // An empty list path gives "no settings folder" before anything is read.
  if (places.mimeAppsList.empty()) return std::string(kNoSettingsFolder);
  std::error_code ec;
  std::string before;
  // A failed existence check (error in ec) is treated like a missing list, which starts empty.
  if (fs::exists(places.mimeAppsList, ec)) {
    // The read is given a limit of 4 MiB (4u << 20 = 4194304 bytes); when it yields nothing the
    // edit stops with an error and the list is left untouched.
    auto read = platform::readSmallFile(places.mimeAppsList, 4u << 20);
    if (!read) return lastError("cannot read", places.mimeAppsList);
    before = std::move(*read);
  }
  std::string after = edit(before);
  // An edit that changes nothing skips the write, so registering again at each start leaves an
  // unchanged list alone.
  if (after == before) return std::nullopt;
  errno = 0;
  if (!platform::writeFileAtomically(places.mimeAppsList, after)) return lastError("cannot write", places.mimeAppsList);
  return std::nullopt;
}

}  // namespace

NotepadPlaces notepadPlaces(const fs::path& appData) {
  return {appData, platform::userApplicationsDirectory(), platform::userMimeAppsList(), platform::programPath()};
}

// Returns false without writing when the app data directory is not known.
bool writeNotepadIcon(const NotepadPlaces& places) {
  if (!knownAppData(places)) return false;
  return platform::writeFileAtomically(places.icon(), notepadIconPng());
}

bool notesAppEnabled(const NotepadPlaces& places) {
  std::error_code ec;
  // The marker's presence is the whole test; a file-system error while checking counts as off.
  return knownAppData(places) && fs::exists(places.marker(), ec);
}

std::optional<std::string> enableNotesApp(const NotepadPlaces& places) {
  if (!knownAppData(places)) return std::string(kNoSettingsFolder);
  errno = 0;
  if (!platform::writeFile(places.marker(), "1")) return lastError("cannot write", places.marker());
  // The marker stays when registration fails, so registerAgainIfEnabled retries it on the next
  // start.
  return registerNotepad(places);
}

std::optional<std::string> registerNotepad(const NotepadPlaces& places) {
  // Checked in order: program path, icon, applications folder; the last two both report "no
  // settings folder".
  if (!places.program) return std::string("cannot find the program's own file");
  if (!writeNotepadIcon(places)) return std::string(kNoSettingsFolder);
  if (places.applications.empty()) return std::string(kNoSettingsFolder);

  platform::DesktopEntry entry;
  entry.name = kNotepadName;
  entry.localizedNames = {{"en", std::string(kNotepadNameEn)}};
  entry.comment = "Vorsel";
  // Files given to the entry open as text windows; without any it opens the notepad.
  entry.exec = {places.program->string(), "--notes", "%F"};
  entry.icon = places.icon().string();
  entry.wmClass = kNotepadClass;
  entry.mimeTypes = {std::string(kTextMimeType)};
  entry.categories = {"Utility", "TextEditor"};
  errno = 0;
  if (!platform::writeFileAtomically(places.entry(), platform::formatDesktopEntry(entry))) {
    return lastError("cannot write", places.entry());
  }
  // Only "Added Associations" is edited here; making the entry the default is left to
  // makeNotepadDefaultForText.
  return editAssociations(places, [](std::string_view list) {
    return platform::addAssociation(list, platform::kAddedAssociations, kTextMimeType, kNotepadEntryId, false);
  });
}

std::optional<std::string> disableNotesApp(const NotepadPlaces& places) {
  if (!knownAppData(places)) return std::string(kNoSettingsFolder);
  std::error_code ec;
  // Removal errors go into ec and are ignored, so disabling finishes even when the files are
  // already gone.
  fs::remove(places.marker(), ec);
  if (!places.applications.empty()) fs::remove(places.entry(), ec);
  (void)editAssociations(places, [](std::string_view list) {
    std::string out =
        platform::removeAssociation(list, platform::kAddedAssociations, kTextMimeType, kNotepadEntryId);
    return platform::removeAssociation(out, platform::kDefaultApplications, kTextMimeType, kNotepadEntryId);
  });
  return std::nullopt;
}

// There is no app-data check here; only an empty list path fails before the edit.
std::optional<std::string> makeNotepadDefaultForText(const NotepadPlaces& places) {
  return editAssociations(places, [](std::string_view list) {
    return platform::addAssociation(list, platform::kDefaultApplications, kTextMimeType, kNotepadEntryId, true);
  });
}

}  // namespace vorsel::host

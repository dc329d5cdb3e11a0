// The notepad identity and notes-app mode.
//
// Text windows and the notes window carry the notepad's own icon and window class, so the desktop
// groups them apart from the main window. With notes-app mode on, the program also appears in the
// applications menu as its own notepad ("Vorsel Заметки", started with "--notes", which opens the
// files it is given) and offers itself for plain-text files; turning the mode off removes what
// turning it on made. The "notes-app" marker in the app data directory is the only record of the
// mode; while it exists every start registers again, so a moved program or a deleted entry comes
// back.
//
// Functions here touch only the files they name and are safe on any thread; two registrations at
// once write the same bytes.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace vorsel::host {

// The window class (WM_CLASS) of the notepad's windows and its menu entry's StartupWMClass.
inline constexpr std::string_view kNotepadClass = "app.vorsel.notes";
inline constexpr std::string_view kNotesAppMarker = "notes-app";
inline constexpr std::string_view kNotepadIconFile = "icon-notes.png";
inline constexpr std::string_view kNotepadEntryId = "app.vorsel.notes.desktop";
inline constexpr std::string_view kNotepadName = "Vorsel Заметки";
inline constexpr std::string_view kNotepadNameEn = "Vorsel Notes";
inline constexpr std::string_view kTextMimeType = "text/plain";
inline constexpr std::string_view kNoSettingsFolder = "no settings folder";

// The embedded 256 × 256 PNG notepad image.
std::string_view notepadIconPng();

// Where the mode keeps its files.
struct NotepadPlaces {
  std::filesystem::path appData;       // the app data directory; empty when unknown
  std::filesystem::path applications;  // the user's menu entries
  std::filesystem::path mimeAppsList;  // the user's associations
  std::optional<std::filesystem::path> program;

  std::filesystem::path marker() const { return appData / kNotesAppMarker; }
  std::filesystem::path icon() const { return appData / kNotepadIconFile; }
  std::filesystem::path entry() const { return applications / kNotepadEntryId; }
};

// The places of this user and program.
NotepadPlaces notepadPlaces(const std::filesystem::path& appData);

// Writes the icon file in full; false when it cannot.
bool writeNotepadIcon(const NotepadPlaces& places);

bool notesAppEnabled(const NotepadPlaces& places);

// Writes the marker, then registers. The error text of the first step that failed ("no settings
// folder" when the app data directory is unknown); what was done before it stays.
std::optional<std::string> enableNotesApp(const NotepadPlaces& places);

// The menu entry (with its icon) and the offer for plain text ("Added Associations"). The error
// text of the first step that failed.
std::optional<std::string> registerNotepad(const NotepadPlaces& places);

// Removes the marker, the menu entry and every association naming the entry. Fails only with "no
// settings folder"; every other step ignores its own failure.
std::optional<std::string> disableNotesApp(const NotepadPlaces& places);

// Makes the notepad the user's default program for plain text (what the user asks for with the
// "Choose for .txt" button). The error text when the list cannot be written.
std::optional<std::string> makeNotepadDefaultForText(const NotepadPlaces& places);

}  // namespace vorsel::host

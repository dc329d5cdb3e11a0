// Notes-app mode on a freedesktop system: the menu entry, the plain-text associations, and that
// turning the mode off removes what turning it on made and nothing else.
#include "notes_app/notepad.h"
#include "platform/desktop_entries.h"
#include "text_files_support.h"

#include <gtest/gtest.h>

namespace vorsel::host {
namespace {

namespace fs = std::filesystem;

using testing::put;
using testing::Scratch;
using testing::slurp;

TEST(DesktopEntries, ExecArgumentsAreQuotedAsTheFormatReadsThem) {
  struct Case {
    std::string argument;
    std::string written;
  };
  // In Exec, a space, '$', a backslash or a double quote forces quoting. Inside quotes, each
  // escaping backslash is doubled again for the file's own string escaping, so "$" is written
  // after two backslashes. A lone '%' is doubled without quoting.
  const Case cases[] = {
      {"/usr/bin/vorsel", "/usr/bin/vorsel"},
      {"--notes", "--notes"},
      {"%F", "%F"},
      {"/opt/My Apps/vorsel", "\"/opt/My Apps/vorsel\""},
      {"/opt/100%/vorsel", "/opt/100%%/vorsel"},
      {"/opt/$HOME/vorsel", "\"/opt/\\\\$HOME/vorsel\""},
      {"/opt/back\\slash", "\"/opt/back\\\\\\\\slash\""},
      {"/opt/say \"hi\"", "\"/opt/say \\\\\"hi\\\\\"\""},
      {"", "\"\""},
  };
  for (const auto& c : cases) EXPECT_EQ(platform::execArgument(c.argument), c.written) << c.argument;
}

TEST(DesktopEntries, AssociationsAreEditedWithoutTouchingOtherLines) {
  const std::string list =
      "# kept comment\n"
      "[Default Applications]\n"
      "text/plain=gedit.desktop;\n"
      "image/png=eog.desktop\n"
      "\n"
      "[Added Associations]\n"
      "text/plain=kate.desktop;\n";
  // The last flag says whether the id becomes the default. Here it is false, so the id is appended
  // to the existing list with a trailing ';'.
  const std::string added =
      platform::addAssociation(list, "Added Associations", "text/plain", "app.vorsel.notes.desktop", false);
  EXPECT_EQ(added,
            "# kept comment\n[Default Applications]\ntext/plain=gedit.desktop;\nimage/png=eog.desktop\n\n"
            "[Added Associations]\ntext/plain=kate.desktop;app.vorsel.notes.desktop;\n");
  // Adding again changes nothing.
  EXPECT_EQ(platform::addAssociation(added, "Added Associations", "text/plain", "app.vorsel.notes.desktop", false),
            added);
  // A default goes first.
  const std::string defaulted =
      platform::addAssociation(added, "Default Applications", "text/plain", "app.vorsel.notes.desktop", true);
  // With the default flag, the id goes to the front of the list.
  EXPECT_NE(defaulted.find("text/plain=app.vorsel.notes.desktop;gedit.desktop;\n"), std::string::npos);
  // Removing takes out only that id; a list left empty loses its line.
  std::string removed =
      platform::removeAssociation(defaulted, "Default Applications", "text/plain", "app.vorsel.notes.desktop");
  removed = platform::removeAssociation(removed, "Added Associations", "text/plain", "app.vorsel.notes.desktop");
  EXPECT_EQ(removed, "# kept comment\n[Default Applications]\ntext/plain=gedit.desktop;\nimage/png=eog.desktop\n\n"
                     "[Added Associations]\ntext/plain=kate.desktop;\n");
  // When the list is emptied its line goes, but the group header stays.
  EXPECT_EQ(platform::removeAssociation("[Added Associations]\ntext/plain=app.vorsel.notes.desktop;\n",
                                        "Added Associations", "text/plain", "app.vorsel.notes.desktop"),
            "[Added Associations]\n");
  // A missing group is made.
  EXPECT_EQ(platform::addAssociation("", "Added Associations", "text/plain", "a.desktop", false),
            "[Added Associations]\ntext/plain=a.desktop;\n");
}

class NotesAppMode : public ::testing::Test {
 protected:
  NotepadPlaces places() const {
    // In order: the app data path, the menu folder, the mimeapps.list path, and a program path
    // with a space, so the entry's Exec shows quoting.
    return {dir_ / "config" / "app.vorsel.desktop", dir_ / "share" / "applications", dir_ / "config" / "mimeapps.list",
            fs::path("/opt/My Apps/vorsel")};
  }
  Scratch dir_;
};

TEST_F(NotesAppMode, EnablingMakesTheEntryAndTheOfferAndDisablingTakesThemAway) {
  const NotepadPlaces p = places();
  fs::create_directories(p.mimeAppsList.parent_path());
  // An unrelated existing line must survive; enabling adds a new Added Associations group after a
  // blank line.
  put(p.mimeAppsList, "[Default Applications]\ntext/html=firefox.desktop;\n");
  EXPECT_FALSE(notesAppEnabled(p));

  ASSERT_EQ(enableNotesApp(p), std::nullopt);
  EXPECT_TRUE(notesAppEnabled(p));
  EXPECT_EQ(slurp(p.marker()), "1");
  EXPECT_EQ(slurp(p.icon()), notepadIconPng());
  const std::string entry = slurp(p.entry());
  EXPECT_NE(entry.find("Name=Vorsel Заметки\n"), std::string::npos) << entry;
  EXPECT_NE(entry.find("Exec=\"/opt/My Apps/vorsel\" --notes %F\n"), std::string::npos) << entry;
  EXPECT_NE(entry.find("Icon=" + p.icon().string() + "\n"), std::string::npos) << entry;
  EXPECT_NE(entry.find("StartupWMClass=app.vorsel.notes\n"), std::string::npos) << entry;
  EXPECT_NE(entry.find("MimeType=text/plain;\n"), std::string::npos) << entry;
  EXPECT_EQ(slurp(p.mimeAppsList), "[Default Applications]\ntext/html=firefox.desktop;\n\n"
                                   "[Added Associations]\ntext/plain=app.vorsel.notes.desktop;\n");
  // Making the notepad the default puts its id under Default Applications as well.
  ASSERT_EQ(makeNotepadDefaultForText(p), std::nullopt);
  EXPECT_NE(slurp(p.mimeAppsList).find("[Default Applications]\ntext/plain=app.vorsel.notes.desktop;\n"),
            std::string::npos);

  ASSERT_EQ(disableNotesApp(p), std::nullopt);
  EXPECT_FALSE(notesAppEnabled(p));
  EXPECT_FALSE(fs::exists(p.entry()));
  // Disabling removes only its own id. The now-empty Added Associations header stays, and
  // text/html is untouched.
  EXPECT_EQ(slurp(p.mimeAppsList), "[Default Applications]\ntext/html=firefox.desktop;\n\n[Added Associations]\n");
}

TEST_F(NotesAppMode, RegisteringAgainRestoresWhatWasLost) {
  const NotepadPlaces p = places();
  ASSERT_EQ(enableNotesApp(p), std::nullopt);
  fs::remove(p.entry());
  fs::remove(p.icon());
  // registerNotepad rewrites the missing entry and icon without duplicating the association.
  ASSERT_EQ(registerNotepad(p), std::nullopt);
  EXPECT_TRUE(fs::exists(p.entry()));
  EXPECT_TRUE(fs::exists(p.icon()));
  // The offer is made once however often the program registers.
  EXPECT_EQ(slurp(p.mimeAppsList), "[Added Associations]\ntext/plain=app.vorsel.notes.desktop;\n");
}

TEST_F(NotesAppMode, WithoutAnAppDataDirectoryThereIsNoSettingsFolder) {
  NotepadPlaces p = places();
  p.appData.clear();
  // Errors come back as message strings; an empty app data path fails both calls before any file
  // is touched.
  EXPECT_EQ(enableNotesApp(p), "no settings folder");
  EXPECT_EQ(disableNotesApp(p), "no settings folder");
  EXPECT_FALSE(notesAppEnabled(p));
}

TEST_F(NotesAppMode, AFailedStepSaysWhich) {
  NotepadPlaces p = places();
  // The menu folder cannot be made: a file stands where it should be.
  fs::create_directories(dir_ / "share");
  // A file stands where the menu folder should be, so the entry cannot be written.
  put(dir_ / "share" / "applications", "not a folder");
  auto error = enableNotesApp(p);
  ASSERT_TRUE(error);
  // The error message names the entry path. The marker was already written before this step, so
  // the mode still reads as enabled.
  EXPECT_NE(error->find(p.entry().string()), std::string::npos) << *error;
  // What was done before stays: the marker is there.
  EXPECT_TRUE(notesAppEnabled(p));
}

}  // namespace
}  // namespace vorsel::host

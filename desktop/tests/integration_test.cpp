// Desktop integration on real files in a scratch home: the autostart entry's first run, switch and
// repair, desktop entry editing, the shortcut icon updater and the app icon variants.
#include "integration/app_icons.h"
#include "integration/autostart.h"
#include "integration/desktop_file.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <sstream>

namespace vorsel::host {
namespace {

namespace fs = std::filesystem;

// Makes a unique directory with mkdtemp on construction, aborting if that fails, and removes the
// whole tree on destruction with any error ignored.
class Scratch {
 public:
  Scratch() {
    std::string pattern = (fs::temp_directory_path() / "vorsel-integration-XXXXXX").string();
    // mkdtemp fills in the XXXXXX inside the buffer, which is why a mutable std::string's data()
    // is passed.
    if (!::mkdtemp(pattern.data())) std::abort();
    path_ = pattern;
  }
  ~Scratch() {
    std::error_code ec;
    fs::remove_all(path_, ec);
  }
  const fs::path& path() const { return path_; }

 private:
  fs::path path_;
};

// Returns the file's bytes unchanged; binary mode keeps line endings exact for byte-for-byte
// comparisons.
std::string read(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

void write(const fs::path& p, std::string_view text) {
  // Parent directories are made first, so callers can write into nested paths that do not exist
  // yet.
  fs::create_directories(p.parent_path());
  std::ofstream(p, std::ios::binary) << text;
}

// A fake program file (the entries must name an existing file to be recognised as ours).
fs::path program(const fs::path& dir) {
  fs::path p = dir / "vorsel";
  write(p, "#!/bin/sh\n");
  // owner_all makes the fake program executable.
  fs::permissions(p, fs::perms::owner_all);
  return p;
}

class Autostart : public ::testing::Test {
 protected:
  // The autostart entry goes under config/autostart, the first-run marker under appdata, and the
  // program path comes last.
  AutostartPlaces places(const fs::path& prog) {
    return {scratch_.path() / "config" / "autostart" / "vorsel.desktop", scratch_.path() / "appdata" / kAutostartMarker,
            prog};
  }
  // Dereferences the parse result, so the entry must be a valid desktop file; a missing Exec key
  // yields "?".
  std::string exec(const AutostartPlaces& p) { return DesktopFile::parse(read(p.entry))->get("Exec").value_or("?"); }

  Scratch scratch_;
};

TEST_F(Autostart, TheFirstStartSwitchesItOnOnceAndTheUsersChoiceStays) {
  auto p = places(program(scratch_.path() / "my apps"));
  // First run: the entry is written and the marker records that setup has happened.
  setUpAutostart(p);
  ASSERT_TRUE(autostartEnabled(p));
  EXPECT_EQ(read(p.marker), "1");
  // The program path contains a space, so it is quoted in Exec.
  EXPECT_EQ(exec(p), "\"" + (scratch_.path() / "my apps" / "vorsel").string() + "\" --autostart");
  auto args = splitExec(exec(p));
  ASSERT_TRUE(args);
  EXPECT_EQ(*args, (std::vector<std::string>{(scratch_.path() / "my apps" / "vorsel").string(), "--autostart"}));

  // These calls return an empty optional on success; an error comes back as a value (see
  // enableAutostart below).
  EXPECT_FALSE(disableAutostart(p));
  EXPECT_FALSE(fs::exists(p.entry));
  EXPECT_FALSE(autostartEnabled(p));
  // The marker already exists, so setUpAutostart does not switch autostart back on after the user
  // turned it off.
  setUpAutostart(p);  // the next start
  EXPECT_FALSE(fs::exists(p.entry));

  EXPECT_FALSE(enableAutostart(p));
  EXPECT_TRUE(autostartEnabled(p));
  EXPECT_FALSE(disableAutostart(p));
  EXPECT_FALSE(disableAutostart(p));  // already off: nothing to do
}

TEST_F(Autostart, AFailedFirstRunLeavesNoMarkerSoTheNextStartTriesAgain) {
  auto p = places(program(scratch_.path()));
  // A plain file where the autostart folder should be makes writing the entry fail.
  write(p.entry.parent_path(), "a file where the folder should be");
  setUpAutostart(p);
  EXPECT_FALSE(fs::exists(p.marker));
  EXPECT_TRUE(enableAutostart(p).has_value());
  fs::remove(p.entry.parent_path());
  // With the blocker removed and no marker left, the next start repeats the first run and now
  // succeeds.
  setUpAutostart(p);
  EXPECT_TRUE(fs::exists(p.marker));
  EXPECT_TRUE(autostartEnabled(p));
}

TEST_F(Autostart, TheRepairQuotesAPathWithASpaceAndRewritesABrokenEntryInPlace) {
  const fs::path spaced = program(scratch_.path() / "my apps");
  const fs::path plain = program(scratch_.path() / "bin");
  const std::string quoted = "\"" + spaced.string() + "\" --autostart";
  // Each case pairs a stored entry with the Exec expected after repair. Quoted Exec values and
  // paths without spaces are left alone. Unparsable files, a missing Exec and an unterminated
  // quote are rewritten with the quoted program path.
  struct Case {
    std::string_view name;
    fs::path prog;
    std::string stored;
    std::string wantExec;  // empty: the file is left byte for byte
  } cases[] = {
      {"unquoted path with a space", spaced,
       "[Desktop Entry]\nType=Application\nName=Vorsel\nExec=" + spaced.string() + " --autostart\nX-Mine=kept\n", quoted},
      {"empty Exec", spaced, "[Desktop Entry]\nExec=\n", quoted},
      {"quoted, even another path", spaced, "[Desktop Entry]\nExec=\"/elsewhere/vorsel\" --autostart\n", ""},
      {"no space in the path", plain, "[Desktop Entry]\nExec=" + plain.string() + " --autostart\n", ""},
      {"not a desktop entry", plain, "Exec = vorsel\x01\n<<<garbage>>>\n",
       quoteExecArgument(plain.string()) + " --autostart"},
      {"no Exec at all", plain, "[Desktop Entry]\nName=Vorsel\n", quoteExecArgument(plain.string()) + " --autostart"},
      {"unterminated quote", plain, "[Desktop Entry]\nExec=\"/opt/vorsel --autostart\n",
       quoteExecArgument(plain.string()) + " --autostart"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto p = places(c.prog);
    write(p.entry, c.stored);
    repairAutostart(p);
    std::string after = read(p.entry);
    if (c.wantExec.empty()) {
      EXPECT_EQ(after, c.stored);
      continue;
    }
    auto entry = DesktopFile::parse(after);
    ASSERT_TRUE(entry);
    EXPECT_EQ(entry->get("Exec"), c.wantExec);
    // One entry, in the same place.
    EXPECT_EQ(std::distance(fs::directory_iterator(p.entry.parent_path()), fs::directory_iterator()), 1);
  }
  // Lines the user added survive the quoting repair.
  auto p = places(spaced);
  // Reuses the first case to check that an unrelated user key survives the rewrite.
  write(p.entry, cases[0].stored);
  repairAutostart(p);
  EXPECT_EQ(DesktopFile::parse(read(p.entry))->get("X-Mine"), "kept");
}

TEST_F(Autostart, AnEntrySwitchedOffByADesktopToolCountsAsOff) {
  auto p = places(program(scratch_.path()));
  // Hidden=true and X-GNOME-Autostart-enabled=false each count as off; enableAutostart then turns
  // the entry back on.
  write(p.entry, "[Desktop Entry]\nExec=vorsel --autostart\nHidden=true\n");
  EXPECT_FALSE(autostartEnabled(p));
  write(p.entry, "[Desktop Entry]\nExec=vorsel --autostart\nX-GNOME-Autostart-enabled=false\n");
  EXPECT_FALSE(autostartEnabled(p));
  EXPECT_FALSE(enableAutostart(p));
  EXPECT_TRUE(autostartEnabled(p));
}

TEST(DesktopFile, EditsOneKeyAndKeepsEverythingElse) {
  std::string text =
      "# made by hand\n[Desktop Entry]\nName=Vorsel\nName[ru]=Ворсель\nIcon=old\n\n[Desktop Action new]\nIcon=keep\n";
  auto file = DesktopFile::parse(text);
  ASSERT_TRUE(file);
  EXPECT_EQ(file->get("Name[ru]"), "Ворсель");
  // An existing key is replaced where it stands. A new key is appended at the end of the Desktop
  // Entry group, before the blank line. A backslash is written escaped as two.
  file->set("Icon", "/home/a b/icon.png");
  file->set("Comment", "x\\y");
  EXPECT_EQ(file->text(),
            "# made by hand\n[Desktop Entry]\nName=Vorsel\nName[ru]=Ворсель\nIcon=/home/a b/icon.png\nComment=x\\\\y\n\n"
            "[Desktop Action new]\nIcon=keep\n");
  EXPECT_EQ(DesktopFile::parse(file->text())->get("Comment"), "x\\y");
  // The optional second argument reads from another group, here the action group.
  EXPECT_EQ(DesktopFile::parse(file->text())->get("Icon", "Desktop Action new"), "keep");

  // Rejected in order: empty text, no group header, a first group other than Desktop Entry, a line
  // without '=', and an unclosed header.
  for (std::string_view bad : {"", "Name=x\n", "[Other]\n[Desktop Entry]\n", "[Desktop Entry]\njust words\n",
                               "[Desktop Entry]\n[broken\n"})
    EXPECT_FALSE(DesktopFile::parse(bad)) << bad;
}

TEST(DesktopFile, ExecArgumentsSurviveQuotingAndSplitting) {
  for (std::string_view arg : {"/usr/bin/vorsel", "/opt/my apps/vorsel", "/a\"b", "/cost$5/x", "/back\\slash",
                               "/100%/v", "/tick`s", ""}) {
    std::string exec = quoteExecArgument(arg) + " --notes";
    auto args = splitExec(exec);
    ASSERT_TRUE(args) << exec;
    EXPECT_EQ(*args, (std::vector<std::string>{std::string(arg), "--notes"})) << exec;
  }
  // Quoting is added only when needed, while '%' is always doubled, quoted or not.
  EXPECT_EQ(quoteExecArgument("/usr/bin/vorsel"), "/usr/bin/vorsel");
  EXPECT_EQ(quoteExecArgument("/opt/my apps/vorsel"), "\"/opt/my apps/vorsel\"");
  EXPECT_EQ(quoteExecArgument("/100%/v"), "/100%%/v");
  // Whitespace only and an unterminated quote both give no result.
  EXPECT_FALSE(splitExec("   "));
  EXPECT_FALSE(splitExec("\"/opt/vorsel"));
  // A desktop entry's value is unescaped first: "\\" in the file is one backslash in the Exec.
  auto file = DesktopFile::parse("[Desktop Entry]\nExec=\"/back\\\\\\\\slash\" %F\n");
  // The C++ literal puts four backslashes in the file. Entry unescaping turns them into two, and
  // splitExec's quote handling turns those into one.
  EXPECT_EQ(*splitExec(*file->get("Exec")), (std::vector<std::string>{"/back\\slash", "%F"}));
}

class ShortcutIcons : public ::testing::Test {
 protected:
  fs::path entry(const fs::path& rel, const std::string& exec) {
    fs::path p = root() / rel;
    // Every entry starts with Icon=vorsel, so an unchanged icon shows which files the updater
    // skipped.
    write(p, "[Desktop Entry]\nType=Application\nName=X\nExec=" + exec + "\nIcon=vorsel\n");
    return p;
  }
  std::string icon(const fs::path& p) { return DesktopFile::parse(read(p))->get("Icon").value_or(""); }
  fs::path root() const { return scratch_.path() / "applications"; }

  Scratch scratch_;
  // Members initialise in declaration order, so scratch_ already exists when these paths are built
  // from it.
  fs::path prog_ = program(scratch_.path() / "my apps");
  fs::path appIcon_ = scratch_.path() / "icon-ocean.png";
  fs::path notesIcon_ = scratch_.path() / "icon-notes.png";
};

TEST_F(ShortcutIcons, EveryEntryThatStartsTheProgramGetsItsIcon) {
  std::string quoted = quoteExecArgument(prog_.string());
  fs::path link = scratch_.path() / "link-to-vorsel";
  fs::create_symlink(prog_, link);
  fs::path other = program(scratch_.path() / "other");
  fs::create_directories(scratch_.path() / "linked-folder");
  fs::create_directories(root());
  fs::create_directory_symlink(scratch_.path() / "linked-folder", root() / "folder-link");
  write(root() / "folder-link" / "hidden.desktop", "[Desktop Entry]\nExec=" + quoted + "\n");

  fs::path plain = entry("vorsel.desktop", quoted + " %F");
  fs::path notes = entry("notes.desktop", quoted + " --notes");
  fs::path deep = entry("a/b/deep.desktop", quoted);
  fs::path tooDeep = entry("a/b/c/deeper.desktop", quoted);
  fs::path upper = entry("Shout.DESKTOP", quoted);
  fs::path viaLink = entry("link.desktop", link.string());
  fs::path notOurs = entry("other.desktop", other.string());
  fs::path broken = root() / "broken.desktop";
  write(broken, "Exec=" + quoted + "\n");

  // Takes the program, the app icon, the notes icon and the roots to scan. It returns how many
  // files were rewritten: plain, notes, deep, upper and viaLink make 5.
  int saved = updateShortcutIcons({prog_, appIcon_, notesIcon_, {root()}});
  EXPECT_EQ(saved, 5);
  EXPECT_EQ(icon(plain), appIcon_.string());
  EXPECT_EQ(icon(notes), notesIcon_.string());
  EXPECT_EQ(icon(deep), appIcon_.string());
  // Three folders down is past the scan depth, while two (deep) is still reached.
  EXPECT_EQ(icon(tooDeep), "vorsel");
  // The ".DESKTOP" extension is matched without regard to case.
  EXPECT_EQ(icon(upper), appIcon_.string());
  // An Exec naming a symlink to the program counts as the program.
  EXPECT_EQ(icon(viaLink), appIcon_.string());
  EXPECT_EQ(icon(notOurs), "vorsel");
  // Without a group header the file is not a valid entry, so it is left byte for byte.
  EXPECT_EQ(read(broken), "Exec=" + quoted + "\n");
  // Entries reached only through a symlinked folder are not visited.
  EXPECT_EQ(icon(scratch_.path() / "linked-folder" / "hidden.desktop"), "");

  // The default icon: the program's entries stay as they are; the notepad's still follow theirs.
  write(plain, "[Desktop Entry]\nExec=" + quoted + "\nIcon=mine\n");
  write(notes, "[Desktop Entry]\nExec=" + quoted + " --notes\nIcon=mine\n");
  // With no app icon, only the notes entry is rewritten, so the count is 1; a missing root is
  // skipped without error.
  EXPECT_EQ(updateShortcutIcons({prog_, std::nullopt, notesIcon_, {root(), scratch_.path() / "missing"}}), 1);
  EXPECT_EQ(icon(plain), "mine");
  EXPECT_EQ(icon(notes), notesIcon_.string());
}

TEST(AppIconVariants, EveryVariantIsDrawnAtEverySize) {
  for (std::string_view variant : {"default", "sunset", "dark", "light", "pearl", "ocean"}) {
    auto images = appIconImages(variant);
    // There is one image per kIconSizes entry, in the same order, and each starts with the PNG
    // signature.
    ASSERT_EQ(images.size(), kIconSizes.size()) << variant;
    for (std::size_t i = 0; i < images.size(); ++i) {
      EXPECT_EQ(images[i].size, kIconSizes[i]);
      EXPECT_TRUE(images[i].png.starts_with("\x89PNG\r\n\x1a\n")) << variant << " " << images[i].size;
    }
  }
  // An unknown variant name draws the default icon.
  EXPECT_EQ(appIconPng("rainbow", 256), appIconPng("default", 256));
  EXPECT_NE(appIconPng("ocean", 256), appIconPng("default", 256));
}

TEST(AppIconVariants, ChoosingWritesTheIconFileTellsTheTrayAndUpdatesTheEntries) {
  Scratch scratch;
  fs::path prog = program(scratch.path() / "bin");
  fs::path appData = scratch.path() / "appdata";
  fs::path apps = scratch.path() / "applications";
  write(apps / "vorsel.desktop", "[Desktop Entry]\nExec=" + prog.string() + "\nIcon=vorsel\n");
  write(appData / kNotepadIconFileName, "png");
  write(apps / "notes.desktop", "[Desktop Entry]\nExec=" + prog.string() + " --notes\n");

  AppIcons icons(appData, prog, {apps});
  EXPECT_EQ(icons.current(), "default");
  std::vector<std::string> heard;
  // subscribe returns a function that ends the subscription when called.
  auto off = icons.subscribe([&](const TrayIcon& t) { heard.push_back(t.name); });

  TrayIcon tray = icons.trayIcon();
  // The tray file lives in themePath as vorsel-<variant>.png and holds the 64-pixel image.
  EXPECT_EQ(tray.file, tray.themePath / "vorsel-default.png");
  EXPECT_EQ(read(tray.file), std::string(appIconPng("default", 64)));

  icons.choose("ocean");
  // The entry updates finish in the background, so the test waits for them before reading the
  // files.
  icons.waitForUpdaters();
  EXPECT_EQ(icons.current(), "ocean");
  EXPECT_EQ(read(appData / "icon-ocean.png"), std::string(appIconPng("ocean", 256)));
  EXPECT_EQ(DesktopFile::parse(read(apps / "vorsel.desktop"))->get("Icon"), (appData / "icon-ocean.png").string());
  // The notes entry, which had no Icon, gets the notepad icon file from appData.
  EXPECT_EQ(DesktopFile::parse(read(apps / "notes.desktop"))->get("Icon"), (appData / kNotepadIconFileName).string());
  EXPECT_EQ(read(icons.trayIcon().file), std::string(appIconPng("ocean", 64)));

  icons.choose("sunset");
  icons.waitForUpdaters();
  // An unknown name selects the default; subscribers hear it as vorsel-default.
  icons.choose("no such icon");
  icons.waitForUpdaters();
  EXPECT_EQ(icons.current(), "default");
  EXPECT_EQ(heard, (std::vector<std::string>{"vorsel-ocean", "vorsel-sunset", "vorsel-default"}));
  // The default leaves the entries as the last variant set them.
  EXPECT_EQ(DesktopFile::parse(read(apps / "vorsel.desktop"))->get("Icon"), (appData / "icon-sunset.png").string());
  // After unsubscribing, later choices are no longer heard.
  off();
  icons.choose("dark");
  EXPECT_EQ(heard.size(), 3u);
}

}  // namespace
}  // namespace vorsel::host

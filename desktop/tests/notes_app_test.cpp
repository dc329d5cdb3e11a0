// The text-file commands and the notepad rule as the windows see them, over a window host that
// records what it was asked to do, and real files.
#include "notes_app/notes_app.h"
#include "text_files_support.h"

#include <gtest/gtest.h>

#include <future>
#include <map>
#include <set>

namespace vorsel::host {
namespace {

namespace fs = std::filesystem;

using testing::put;
using testing::Scratch;
using testing::slurp;

// A window host for tests that keeps what it was asked to do. It keeps which labels are open,
// which windows were brought forward, which events were sent and each title and file dialog. Every
// callback it receives is answered before the call returns, so a command run through it has
// finished when the handler returns.
struct RecordingWindows : WindowHost {
  // The transparent comparator lets `contains` and `find` take a string_view without building a
  // std::string first.
  std::set<std::string, std::less<>> open;
  // Only windows that were open when asked get recorded, in the order they were brought forward.
  std::vector<std::string> presented;
  // Each entry is a window label and an event name; the payload is dropped.
  std::vector<std::pair<std::string, std::string>> emitted;
  std::map<std::string, std::string, std::less<>> titles;
  // What the next file dialog answers.
  WindowHost::DialogAnswer nextDialog;
  // Every dialog request in order, so a test can read the latest with back().
  std::vector<TextFileDialog> dialogs;

  // Answers from `open`, so a destroyed window reads as no longer belonging to the app.
  bool isAppWindow(std::string_view label) override { return open.contains(label); }
  void showMain() override {}
  void hideQuick() override {}
  void fitQuick(int, int) override {}
  void showMiniTimer() override {}
  void hideMiniTimer() override {}
  void openNotesList() override {}
  void setTrayLabels(std::string, std::string) override {}
  // Completes at once with success and opens nothing.
  void openUrl(const std::string&, std::function<void(Outcome)> done) override { done(Outcome::success()); }
  // Answers success(false) at once without writing anything.
  void saveFile(const std::string&, std::string, std::string, std::function<void(Outcome)> done) override {
    done(Outcome::success(false));
  }
  void emit(std::string_view label, std::string_view event, const json::value&) override {
    emitted.emplace_back(label, event);
  }
  // Records the window as open under its label, with its title; this double gives back no value.
  std::optional<std::string> createTextWindow(const std::string& label, const std::string& title) override {
    open.insert(label);
    titles[label] = title;
    return std::nullopt;
  }
  // Refuses labels that are not open, so `presented` lists only windows that exist.
  bool presentWindow(std::string_view label) override {
    if (!open.contains(label)) return false;
    presented.emplace_back(label);
    return true;
  }
  void setWindowTitle(std::string_view label, const std::string& title) override { titles[std::string(label)] = title; }
  // The lookup is by string_view through the transparent comparator; an absent label is ignored.
  void destroyWindow(std::string_view label) override {
    if (auto it = open.find(label); it != open.end()) open.erase(it);
  }
  // The dialog is recorded before the canned answer is handed back, so `dialogs.back()` describes
  // the request that produced the answer.
  void chooseTextFile(const TextFileDialog& dialog, std::function<void(DialogAnswer)> done) override {
    dialogs.push_back(dialog);
    done(nextDialog);
  }
};

class NotesAppCommands : public ::testing::Test {
 protected:
  NotesAppCommands() {
    // Runs the work on the calling thread immediately. Both executors use it, so every command
    // completes inside `call`.
    auto inline_ = [](std::function<void()> f) { f(); };
    // Config, desktop-entry and mime-list paths sit inside the scratch directory, so the test
    // touches only its own files.
    NotepadPlaces places{dir_ / "config", dir_ / "applications", dir_ / "mimeapps.list", fs::path("/opt/vorsel")};
    app_ = std::make_unique<NotesApp>(windows_, NotesAppOptions{places, inline_, inline_});
    // The pair's key is initialized before its value, so the name is copied before the command is
    // moved out.
    for (auto& c : app_->commands()) commands_.emplace(c.name, std::move(c));
  }

  // Runs a command from `window` and returns its outcome.
  Outcome call(const std::string& window, const std::string& name, json::object args = {}) {
    // The bridge call carries the command name, the calling window's label and the arguments.
    BridgeCall c;
    c.cmd = name;
    c.window = window;
    c.args = std::move(args);
    std::promise<Outcome> done;
    // `at` throws for a command name the app does not register. If a handler never answered, the
    // `get()` below would block forever.
    commands_.at(name).handler(c, [&done](Outcome o) { done.set_value(std::move(o)); });
    return done.get_future().get();
  }

  // Success maps to an empty string, so a test can compare error messages directly; a failure's
  // error is read as a string.
  static std::string errorOf(const Outcome& o) { return o.ok ? "" : std::string(o.error.as_string()); }

  Scratch dir_;
  RecordingWindows windows_;
  std::unique_ptr<NotesApp> app_;
  std::map<std::string, Command> commands_;
};

// A window opened on a file gets the label "txt-0" and a title of the file name followed by " —
// Vorsel". Reading it turns CRLF into LF and reports that the file used CRLF.
TEST_F(NotesAppCommands, OpeningAFileMakesItsWindowAndTheFrontReadsIt) {
  put(dir_ / "a.txt", "hello\r\n");
  const std::string label = app_->openTextWindow(dir_ / "a.txt");
  EXPECT_EQ(label, "txt-0");
  EXPECT_EQ(windows_.titles[label], "a.txt — Vorsel");
  Outcome read = call(label, "read_text_file");
  ASSERT_TRUE(read.ok) << errorOf(read);
  // The file holds "hello\r\n" (7 bytes) and reads back as "hello\n" with crlf true.
  EXPECT_EQ(read.result, (json::object{{"name", "a.txt"}, {"text", "hello\n"}, {"encoding", "UTF-8"}, {"crlf", true}}));
  // A window without a file gets the bare title.
  EXPECT_EQ(windows_.titles[app_->openTextWindow(std::nullopt)], "Vorsel");
}

// The label "main" has no text-file entry, so commands tied to a file fail with "unknown window".
TEST_F(NotesAppCommands, CommandsOfAWindowWithoutAnEntryFail) {
  for (const char* name : {"read_text_file", "pick_text_file", "close_text_window"}) {
    EXPECT_EQ(errorOf(call("main", name)), "unknown window") << name;
  }
  EXPECT_EQ(errorOf(call("main", "write_text_file", {{"text", "x"}})), "unknown window");
  // The title and dirty report of an unknown window is answered all the same.
  EXPECT_TRUE(call("main", "set_text_state", {{"title", "x"}, {"dirty", true}}).ok);
  const std::string untitled = app_->openTextWindow(std::nullopt);
  // An untitled window has an entry but no path, so a plain write fails with "no-path".
  EXPECT_EQ(errorOf(call(untitled, "write_text_file", {{"text", "x"}})), "no-path");
}

TEST_F(NotesAppCommands, PickingAFileAnotherWindowShowsFocusesThatWindow) {
  put(dir_ / "a.txt", "a");
  put(dir_ / "b.txt", "b");
  const std::string shown = app_->openTextWindow(dir_ / "a.txt");
  const std::string caller = app_->openTextWindow(dir_ / "b.txt");
  // The dialog answers with a path spelled through ".", and the window already showing a.txt is
  // still found.
  windows_.nextDialog = {dir_ / "." / "a.txt", std::nullopt};
  Outcome picked = call(caller, "pick_text_file", {{"filter", "Text files"}});
  EXPECT_TRUE(picked.ok);
  // A null result means another window took the file, and the calling window stays on b.txt.
  EXPECT_TRUE(picked.result.is_null());
  EXPECT_EQ(windows_.presented, std::vector<std::string>{shown});
  EXPECT_EQ(app_->files().get(caller)->path, dir_ / "b.txt");
  EXPECT_EQ(windows_.dialogs.back().filterLabel, "Text files");
  EXPECT_FALSE(windows_.dialogs.back().save);

  // A file too large to open leaves the window on its file; another file replaces it.
  put(dir_ / "big.txt", std::string(kTextFileLimit + 1, 'x'));
  windows_.nextDialog = {dir_ / "big.txt", std::nullopt};
  // One byte over kTextFileLimit is refused with "too-large", and the window keeps its old path.
  EXPECT_EQ(errorOf(call(caller, "pick_text_file")), "too-large");
  EXPECT_EQ(app_->files().get(caller)->path, dir_ / "b.txt");
  put(dir_ / "c.txt", "c\n");
  windows_.nextDialog = {dir_ / "c.txt", std::nullopt};
  Outcome opened = call(caller, "pick_text_file");
  EXPECT_EQ(opened.result.at("text"), "c\n");
  EXPECT_EQ(app_->files().get(caller)->path, dir_ / "c.txt");
  // "c\n" has no CRLF, so the entry's crlf flag reads false.
  EXPECT_FALSE(app_->files().get(caller)->crlf);
  // Cancelled: nothing changes.
  windows_.nextDialog = {};
  EXPECT_TRUE(call(caller, "pick_text_file").result.is_null());
}

TEST_F(NotesAppCommands, SaveAsKeepsTheFormAndPutsThePathBackOnFailure) {
  // Eight bytes: the UTF-16 LE byte-order mark, then "a", "\r" and "\n" as two bytes each.
  put(dir_ / "a.txt", std::string("\xFF\xFE" "a\0\r\0\n\0", 8));
  const std::string label = app_->openTextWindow(dir_ / "a.txt");
  ASSERT_TRUE(call(label, "read_text_file").ok);
  windows_.nextDialog = {dir_ / "missing-dir" / "b.txt", std::nullopt};
  // The folder does not exist, so the write fails with the system's error text and the window
  // keeps a.txt.
  EXPECT_EQ(errorOf(call(label, "save_text_file_as", {{"text", "b"}, {"name", "a.txt"}, {"filter", "Text files"}})),
            "No such file or directory");
  EXPECT_EQ(app_->files().get(label)->path, dir_ / "a.txt");
  // The proposed name in the dialog is the "name" argument.
  EXPECT_EQ(windows_.dialogs.back().proposedName, "a.txt");

  windows_.nextDialog = {dir_ / "b.txt", std::nullopt};
  Outcome saved = call(label, "save_text_file_as", {{"text", "b\nc"}, {"name", "a.txt"}});
  // The encoding read from the file is kept for the new file.
  EXPECT_EQ(saved.result, (json::object{{"name", "b.txt"}, {"encoding", "UTF-16 LE"}}));
  // "b\nc" is written back with CRLF and UTF-16 LE: the 2-byte mark plus b, \r, \n and c at two
  // bytes each gives 10 bytes.
  EXPECT_EQ(slurp(dir_ / "b.txt"), std::string("\xFF\xFE" "b\0\r\0\n\0c\0", 10));
  EXPECT_EQ(app_->files().get(label)->path, dir_ / "b.txt");
}

// Quitting is refused while any window reports unsaved changes.
TEST_F(NotesAppCommands, QuitWaitsForWindowsWithUnsavedChanges) {
  const std::string clean = app_->openTextWindow(std::nullopt);
  const std::string first = app_->openTextWindow(std::nullopt);
  const std::string second = app_->openTextWindow(std::nullopt);
  EXPECT_TRUE(app_->quitAllowed());
  call(first, "set_text_state", {{"title", "*Untitled — Vorsel"}, {"dirty", true}});
  call(second, "set_text_state", {{"title", "*Untitled — Vorsel"}, {"dirty", true}});
  EXPECT_EQ(windows_.titles[first], "*Untitled — Vorsel");
  EXPECT_FALSE(app_->quitAllowed());
  EXPECT_EQ(windows_.presented, (std::vector<std::string>{first, second}));
  EXPECT_EQ(windows_.emitted, (std::vector<std::pair<std::string, std::string>>{
                                  {first, "vorsel://text-close"}, {second, "vorsel://text-close"}}));
  // Saving clears a window's flag; closing removes it.
  put(dir_ / "s.txt", "");
  // Save-as to an existing empty file succeeds and clears the first window's dirty flag.
  windows_.nextDialog = {dir_ / "s.txt", std::nullopt};
  ASSERT_TRUE(call(first, "save_text_file_as", {{"text", "kept"}}).ok);
  // Closing the second window destroys it in the host and drops its flag, so quitting is allowed
  // again.
  EXPECT_TRUE(call(second, "close_text_window").ok);
  EXPECT_FALSE(windows_.isAppWindow(second));
  EXPECT_TRUE(app_->quitAllowed());
  (void)clean;
}

// The notepad reuses an untitled window only while nothing has marked it dirty.
TEST_F(NotesAppCommands, TheNotepadReusesAnUntouchedUntitledWindow) {
  put(dir_ / "a.txt", "a");
  app_->openFiles({dir_ / "a.txt"});
  // The first call opens txt-1. The second brings txt-1 forward instead of making another window.
  app_->openNotepad();
  app_->openNotepad();
  EXPECT_EQ(windows_.open, (std::set<std::string, std::less<>>{"txt-0", "txt-1"}));
  EXPECT_EQ(windows_.presented, std::vector<std::string>{"txt-1"});
  // Once txt-1 reports changes, the next notepad call makes txt-2.
  call("txt-1", "set_text_state", {{"title", "*Vorsel"}, {"dirty", true}});
  app_->openNotepad();
  EXPECT_TRUE(windows_.isAppWindow("txt-2"));
  // A file that is open already is focused, not opened twice.
  app_->openFiles({dir_ / "." / "a.txt"});
  EXPECT_EQ(windows_.presented.back(), "txt-0");
  EXPECT_FALSE(windows_.isAppWindow("txt-3"));
}

}  // namespace
}  // namespace vorsel::host

/*
 * Tests the dispatcher end to end over a recording window host and key stores in a per-process
 * temporary directory. Each call is parsed from raw message text, given a window label and
 * dispatched. The test then checks the reply, the host's log and which executor ran the command.
 * The executors run work inline and record their names, so thread routing becomes a plain list to
 * compare. The protocol's parsing and reply formatting, and tab labels derived from a page query,
 * are checked on their own.
 */
#include "bridge/commands.h"
#include "bridge/protocol.h"
#include "browser_mode.h"
#include "prefs/local_keys.h"
#include "prefs/locale.h"
#include "prefs/preferences.h"

#include <unistd.h>

#include <gtest/gtest.h>

namespace vorsel::host {
namespace {

// Records what the commands asked of the windows.
struct RecordingHost : WindowHost {
  // Each host call appends one line, so a test compares both the order of calls and their
  // arguments.
  std::vector<std::string> log;
  // Accepts any label, yet the empty-window call below still fails with "unknown window", so that
  // refusal does not rest on this answer.
  bool isAppWindow(std::string_view) override { return true; }
  void showMain() override { log.push_back("showMain"); }
  void hideQuick() override { log.push_back("hideQuick"); }
  void fitQuick(int w, int h) override { log.push_back("fitQuick " + std::to_string(w) + "x" + std::to_string(h)); }
  void showMiniTimer() override { log.push_back("showMiniTimer"); }
  void hideMiniTimer() override { log.push_back("hideMiniTimer"); }
  void openNotesList() override { log.push_back("openNotesList"); }
  void setTrayLabels(std::string o, std::string q) override { log.push_back("tray " + o + "/" + q); }
  void openUrl(const std::string& url, std::function<void(Outcome)> done) override {
    log.push_back("openUrl " + url);
    // Answers at once on the calling thread, which call() needs to see a reply before it returns.
    done(Outcome::success());
  }
  void saveFile(const std::string& window, std::string name, std::string bytes,
                std::function<void(Outcome)> done) override {
    log.push_back("saveFile " + window + " " + name + " " + bytes);
    // Replies true as though the user chose a place and the file was written.
    done(Outcome::success(true));
  }
  void emit(std::string_view label, std::string_view event, const json::value& payload) override {
    log.push_back("emit " + std::string(label) + " " + std::string(event) + " " + json::serialize(payload));
  }
};

struct BridgeTest : ::testing::Test {
  RecordingHost host;
  // The process id in the name keeps test processes running side by side from sharing storage.
  std::filesystem::path dir = std::filesystem::temp_directory_path() / ("vorsel-bridge-" + std::to_string(::getpid()));
  LocalKeyStore storage{dir};
  PreferencesStore preferences{storage};
  LocaleStore locale{storage};
  EngineContext engine{"desktop", "http://127.0.0.1:9", true, dir, &storage, &preferences, &locale};
  // Removes everything the stores wrote, so each test starts with empty storage.
  ~BridgeTest() override { std::filesystem::remove_all(dir); }
  std::vector<std::string> threads;
  Executor on(std::string name) {
    // Records the executor's name and runs the task inline, so dispatch has finished before call()
    // returns.
    return [this, name](std::function<void()> f) {
      threads.push_back(name);
      f();
    };
  }
  // Declared after host, engine and threads, so all three exist when this initializer uses them.
  Dispatcher dispatcher{commandTable(host, engine), Executors{on("ui"), on("pool"), on("engine")}};

  Outcome call(std::string_view message, std::string window = "main") {
    json::value id;
    std::string error;
    auto c = parseCall(message, id, error);
    EXPECT_TRUE(c) << error;
    // The window label is attached after parsing, as the host does for the sending window; "main"
    // by default.
    c->window = std::move(window);
    Outcome out;
    bool replied = false;
    dispatcher.dispatch(std::move(*c), [&](Outcome o) {
      out = std::move(o);
      replied = true;
    });
    // Every path here completes synchronously, so a missing reply means the dispatcher dropped the
    // call.
    EXPECT_TRUE(replied);
    return out;
  }
};

TEST_F(BridgeTest, NativeCommandsRunOnTheirThreadsWithTheirErrors) {
  // Height 30 is clamped up to 80, and a missing height gives 620; the width is 700 in both, as
  // the log shows.
  EXPECT_TRUE(call(R"({"id":1,"cmd":"fit_quick","args":{"height":30}})").ok);
  EXPECT_TRUE(call(R"({"id":2,"cmd":"fit_quick","args":{}})").ok);
  // focus_main hides the mini timer first, then shows the main window.
  EXPECT_TRUE(call(R"({"id":3,"cmd":"focus_main"})").ok);
  EXPECT_EQ(host.log, (std::vector<std::string>{"fitQuick 700x80", "fitQuick 700x620", "hideMiniTimer", "showMain"}));

  Outcome refused = call(R"({"id":4,"cmd":"open_url","args":{"url":"http://x.org"}})");
  EXPECT_FALSE(refused.ok);
  EXPECT_EQ(refused.error, json::value("only https links"));
  EXPECT_TRUE(call(R"({"id":5,"cmd":"open_url","args":{"url":"mailto:a@b.c"}})").ok);
  EXPECT_EQ(host.log.back(), "openUrl mailto:a@b.c");

  Outcome unknown = call(R"({"id":6,"cmd":"no_such_thing"})");
  EXPECT_EQ(unknown.error, json::value("unknown command"));
  Outcome noWindow = call(R"({"id":7,"cmd":"hide_quick"})", "");
  EXPECT_EQ(noWindow.error, json::value("unknown window"));
  // Five "ui" entries for calls 1 to 5. The unknown command and the unknown window add none, so
  // both are answered before any executor runs.
  EXPECT_EQ(threads, (std::vector<std::string>{"ui", "ui", "ui", "ui", "ui"}));
}

TEST_F(BridgeTest, SaveFileTakesRawBytesAndDecodesTheName) {
  // Arguments without a body are refused: save_file takes its content only as raw bytes.
  Outcome noBody = call(R"({"id":1,"cmd":"save_file","args":{"x":1}})");
  EXPECT_EQ(noBody.error, json::value("expected raw bytes"));
  // "aGVsbG8=" is "hello"; header names are matched without regard to case.
  Outcome saved = call(R"({"id":2,"cmd":"save_file","body":"aGVsbG8=","headers":{"X-File-Name":"%D1%8F.txt"}})", "quick");
  EXPECT_TRUE(saved.ok);
  EXPECT_EQ(saved.result, json::value(true));
  EXPECT_EQ(host.log.back(), "saveFile quick я.txt hello");
  // No file-name header gives the name "file", and an empty body saves empty content.
  EXPECT_TRUE(call(R"({"id":3,"cmd":"save_file","body":""})").ok);
  EXPECT_EQ(host.log.back(), "saveFile main file ");
  // The refused first call is also recorded on "pool", so the body check happens on that executor.
  EXPECT_EQ(threads, (std::vector<std::string>{"pool", "pool", "pool"}));
}

TEST_F(BridgeTest, EngineCallsRunOnTheEngineLoopAndFailWithTheErrorRecord) {
  Outcome info = call(R"({"id":"a","cmd":"app.info"})", "quick");
  ASSERT_TRUE(info.ok);
  EXPECT_EQ(info.result.at("version"), json::value("1.0.140"));
  EXPECT_EQ(info.result.at("window"), json::value("quick"));
  EXPECT_EQ(info.result.at("mode"), json::value("desktop"));
  Outcome missing = call(R"({"id":"b","cmd":"tasks.nothing"})");
  ASSERT_FALSE(missing.ok);
  EXPECT_EQ(missing.error.at("code"), json::value("NOT_FOUND"));
  // Only one "engine" entry for two engine calls: tasks.nothing fails without reaching the
  // executor.
  EXPECT_EQ(threads, (std::vector<std::string>{"engine"}));
}

TEST_F(BridgeTest, PreferencesLocaleAndStorageCalls) {
  Outcome first = call(R"({"id":1,"cmd":"locale.get"})");
  ASSERT_TRUE(first.ok);
  // Before any choice the stored locale is null and firstRun is true.
  EXPECT_EQ(first.result.at("locale"), json::value(nullptr));
  EXPECT_EQ(first.result.at("firstRun"), json::value(true));
  Outcome set = call(R"({"id":2,"cmd":"locale.set","args":{"locale":"en"}})");
  ASSERT_TRUE(set.ok);
  EXPECT_EQ(set.result.at("locale"), json::value("en"));
  EXPECT_EQ(set.result.at("resolved"), json::value("en"));
  Outcome bad = call(R"({"id":3,"cmd":"locale.set","args":{"locale":"de"}})");
  EXPECT_EQ(bad.error.at("code"), json::value("VALIDATION_ERROR"));
  // The refused "de" leaves the stored value at "en".
  EXPECT_EQ(storage.get("vorsel:locale"), "en");

  Outcome prefs = call(R"({"id":4,"cmd":"preferences.get"})");
  ASSERT_TRUE(prefs.ok);
  EXPECT_TRUE(prefs.result.is_object());
  Outcome noPatch = call(R"({"id":5,"cmd":"preferences.update","args":{}})");
  EXPECT_EQ(noPatch.error.at("code"), json::value("VALIDATION_ERROR"));

  EXPECT_TRUE(call(R"({"id":6,"cmd":"storage.set","args":{"key":"vorsel-last-page","value":"/inbox"}})").ok);
  EXPECT_EQ(call(R"({"id":7,"cmd":"storage.get","args":{"key":"vorsel-last-page"}})").result, json::value("/inbox"));
  EXPECT_TRUE(call(R"({"id":8,"cmd":"storage.remove","args":{"key":"vorsel-last-page"}})").ok);
  // A removed key reads back as null, not as an error.
  EXPECT_EQ(call(R"({"id":9,"cmd":"storage.get","args":{"key":"vorsel-last-page"}})").result, json::value(nullptr));
}

TEST_F(BridgeTest, EventsAreRoutedToALabel) {
  // Sent from the quick window, the event reaches the main window's log with its payload
  // serialized unchanged.
  EXPECT_TRUE(call(R"({"id":1,"cmd":"emit_to","args":{"label":"main","event":"vorsel://quick-create","payload":{"text":"x"}}})", "quick").ok);
  EXPECT_EQ(host.log.back(), R"(emit main vorsel://quick-create {"text":"x"})");
  // Without a label the event has no target and the call fails.
  EXPECT_FALSE(call(R"({"id":2,"cmd":"emit_to","args":{"event":"x"}})").ok);
}

TEST(BridgeProtocol, MalformedMessagesKeepTheirIdForTheAnswer) {
  json::value id;
  std::string error;
  EXPECT_FALSE(parseCall("nonsense", id, error));
  // The id is filled in even when parsing fails, so the error reply can still name the call; here
  // id 9 is kept although cmd is missing.
  EXPECT_FALSE(parseCall(R"({"id":9})", id, error));
  EXPECT_EQ(id, json::value(9));
  EXPECT_FALSE(parseCall(R"({"id":10,"cmd":"save_file","body":"***"})", id, error));
  EXPECT_EQ(error, "malformed body");
  EXPECT_EQ(formatReply(7, Outcome::failure("unknown window")), R"({"id":7,"ok":false,"error":"unknown window"})");
  Outcome withTab = Outcome::success();
  withTab.tab["open"] = "https://a";
  // The tab member is written only when the third argument asks for it.
  EXPECT_EQ(formatReply(1, withTab), R"({"id":1,"ok":true,"result":null})");
  EXPECT_EQ(formatReply(1, withTab, true), R"({"id":1,"ok":true,"result":null,"tab":{"open":"https://a"}})");
  EXPECT_EQ(formatEvent("vorsel://text-close", nullptr), R"({"event":"vorsel://text-close","payload":null})");
}

TEST(TabLabel, FollowsThePageQueryInOrder) {
  unsigned counter = 0;
  // An empty query gives "main". A query naming both quick-add and notes-app gives "quick". Each
  // text-file label uses the counter and advances it: txt-0, then txt-1.
  EXPECT_EQ(tabLabel("", counter), "main");
  EXPECT_EQ(tabLabel("?quick-add&notes-app", counter), "quick");
  EXPECT_EQ(tabLabel("?mini-timer", counter), "mini");
  EXPECT_EQ(tabLabel("?notes-app", counter), "notes");
  EXPECT_EQ(tabLabel("?text-file", counter), "txt-0");
  EXPECT_EQ(tabLabel("?text-file", counter), "txt-1");
}

}  // namespace
}  // namespace vorsel::host

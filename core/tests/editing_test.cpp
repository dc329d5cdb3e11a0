// The task editors as a signed-in account reaches them: a replica over memory storage with the real
// mutations, a manual clock at Monday 14 September 2026, 12:00 in Moscow, the action set with its
// undo stack and the live queries, through the same engine calls the pages make.
#include "actions/action_calls.h"
#include "actions/feedback.h"
#include "actions/task_actions.h"
#include "clock/day_clock.h"
#include "dates/dates.h"
#include "domain/domain_mutations.h"
#include "editing/editing.h"
#include "live/live_queries.h"
#include "prefs/local_keys.h"
#include "prefs/locale.h"
#include "prefs/preferences.h"
#include "replica/replica.h"
#include "storage/storage.h"
#include "test_loop.h"
#include "views/task_queries.h"

#include <boost/asio/post.hpp>

#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

namespace vorsel::testing {
namespace {

// Tests drive the task editors only through `call` and `query`. The constructor builds the stack a
// page sees: replica, day clock, key store, preferences, locale, undo feedback, task actions and
// live queries. It also gathers every engine call into `calls` by name.
class EditingTest : public ::testing::Test {
 protected:
  // 09:00 UTC is 12:00 in Moscow.
  EditingTest() : clock(*parseTimestamp("2026-09-14T09:00:00.000Z")) {
    // Same options as MutationsTest::openReplica, with the same user and workspace ids, but no
    // hooks are set, so internal errors are not collected here.
    ReplicaOptions o;
    o.userId = "0190a5b2-7c3d-7e4f-8a1b-0000000000a1";
    o.workspaceId = "0190a5b2-7c3d-7e4f-8a1b-0000000000b2";
    // Memory storage on this io_context's executor: nothing carries over between tests, and
    // storage work only advances while runUntil pumps the loop.
    o.storage = makeMemoryStorage(io.get_executor());
    o.registry = domainMutations();
    o.clock = &clock;
    o.log = [](std::string_view) {};
    // Replica::open finishes asynchronously on the loop; the `opened` flag plus runUntil make it a
    // blocking step, so every line below can use `replica`.
    bool opened = false;
    Replica::open(io, std::move(o), [&](std::shared_ptr<Replica> r, StorageStatus status) {
      EXPECT_TRUE(status.ok());
      replica = std::move(r);
      opened = true;
    });
    runUntil(io, [&] { return opened; });
    // The day clock reads the manual clock in Europe/Moscow, so 09:00 UTC is 12:00 local on Monday
    // 2026-09-14; every "today", "tomorrow" and "already past" expectation below follows from
    // this.
    day = std::make_unique<DayClock>(io, clock, "Europe/Moscow");
    keys = std::make_unique<LocalKeyStore>(dir.path());
    prefs = std::make_unique<PreferencesStore>(*keys);
    locale = std::make_unique<LocaleStore>(*keys);
    // Russian is set before anything reads the locale, so every chip, label and message below is
    // compared as Russian text; `localeOf` asks the store on each use rather than capturing the
    // value.
    locale->setLocale(Locale::Ru);
    auto localeOf = [this] { return locale->resolveLocale(); };
    // Each toast's message is appended to `toasts`.
    feedback = std::make_unique<UndoFeedback>([this](const Toast& t) { toasts.push_back(t.message); }, localeOf);
    actions = std::make_unique<TaskActions>(*replica, *day, *feedback, localeOf);
    LiveEnvironment env;
    env.locale = Locale::Ru;
    // The live queries read the replica's store directly, with day, prefs, locale and keys as
    // sources; both query families must be defined before `query` can name them.
    live = std::make_unique<LiveQueries>(io, replica->store(), LiveSources{day.get(), prefs.get(), locale.get(), keys.get()}, env);
    defineTaskQueries(*live);
    defineEditingQueries(*live);
    // Task action calls and editing calls share one map; std::map::emplace keeps the first entry
    // for a repeated name, so a task action would win over an editing call of the same name.
    for (EngineCall& c : taskActionCalls(*actions, *feedback)) calls.emplace(c.name, std::move(c.run));
    EditingEnvironment editors;
    // The editors get lambdas that reach through `this` when called, not copies, so they see the
    // fixture's current actions, store and day clock, and they must not outlive the fixture.
    editors.actions = [this]() -> TaskActions& { return *actions; };
    editors.store = [this]() -> const EntityStore& { return replica->store(); };
    editors.day = [this]() -> const DayClock& { return *day; };
    editors.locale = localeOf;
    for (EngineCall& c : editingCalls(editors)) calls.emplace(c.name, std::move(c.run));
  }

  // Live queries built over the replica's store are dropped first; then the replica is closed and
  // the loop pumped until the close callback runs. Only after that do the members destroy in
  // reverse order, with `io` last.
  ~EditingTest() override {
    live.reset();
    bool done = false;
    replica->close([&] { done = true; });
    runUntil(io, [&] { return done; });
  }

  // Runs `f` as one task on the engine loop and returns its result or rethrows its exception.
  template <class F>
  auto onLoop(F f) -> decltype(f()) { return runOnLoop(io, std::move(f)); }

  // An unknown name throws kNotFound before anything reaches the loop. `args` is captured by
  // reference, and onLoop returns only after the task has run.
  json::value call(std::string_view name, json::object args = {}) {
    auto it = calls.find(std::string(name));
    if (it == calls.end()) throw VorselError(codes::kNotFound, "no engine call " + std::string(name));
    return onLoop([&] { return it->second(args); });
  }
  // The query's result is dereferenced and parsed, so tests inspect its output as a JSON tree with
  // `at`.
  json::value query(std::string_view name, json::object params = {}) {
    return onLoop([&] { return json::parse(*live->run(name, params)); });
  }

  // Types a line into a place's quick-add field and presses Enter.
  std::string type(std::string text, json::object place = {}, json::object overrides = {},
                   json::array literal = {}) {
    // Sends the whole quick-add form: the typed line, the place (view, defaults, undated), form
    // overrides, and literal ranges the parser must leave as words.
    json::value r = call("quickAdd.create", {{"text", std::move(text)}, {"place", std::move(place)},
                                             {"overrides", std::move(overrides)}, {"literalRanges", std::move(literal)}});
    // A refused create answers without an "id" (see CreateRefusesAnEmptyTitle); the test is marked
    // failed and an empty id is returned, so later `field` reads give "<no task>" instead of
    // throwing.
    if (!r.is_object() || !r.as_object().contains("id")) {
      ADD_FAILURE() << "not created: " << json::serialize(r);
      return {};
    }
    return std::string(r.at("id").as_string());
  }

  // Strings come back as their text and anything else as JSON, so a null field reads "null", a
  // priority "2" and reminders as array text.
  std::string field(const std::string& id, std::string_view key) const {
    Record r = replica->store().get(EntityType::Task, id);
    if (!r) return "<no task>";
    const json::value* v = r->if_contains(key);
    if (v == nullptr) return "<absent>";
    return v->is_string() ? std::string(v->get_string()) : json::serialize(*v);
  }

  // Creates a project by the engine call and returns its new id.
  std::string projectNamed(const std::string& name) {
    return std::string(call("projects.create", {{"name", name}}).at("id").as_string());
  }

  boost::asio::io_context io;
  ManualClock clock;
  TempDir dir;
  std::shared_ptr<Replica> replica;
  std::unique_ptr<DayClock> day;
  std::unique_ptr<LocalKeyStore> keys;
  std::unique_ptr<PreferencesStore> prefs;
  std::unique_ptr<LocaleStore> locale;
  std::vector<std::string> toasts;
  std::unique_ptr<UndoFeedback> feedback;
  std::unique_ptr<TaskActions> actions;
  std::unique_ptr<LiveQueries> live;
  std::map<std::string, std::function<json::value(const json::object&)>> calls;
};

// Flattens the chips to "kind:label", e.g. {"kind":"time","label":"18:00"} gives "time:18:00", so
// a whole chip row compares in one EXPECT.
std::vector<std::string> chipLabels(const json::value& parse) {
  std::vector<std::string> out;
  for (const json::value& c : parse.at("chips").as_array())
    out.push_back(std::string(c.at("kind").as_string()) + ":" + std::string(c.at("label").as_string()));
  return out;
}

TEST_F(EditingTest, ParseGivesSpansInUtf16AndChipLabels) {
  // The title is what remains once the date, time, tag, priority, duration and repeat words are
  // taken out.
  json::value r = call("quickAdd.parse", {{"text", "завтра в 18:00 позвонить Ивану #работа !1 ~2ч каждый пн"}});
  EXPECT_EQ(r.at("title").as_string(), "позвонить Ивану");
  // Cyrillic letters are one UTF-16 unit each: "завтра" is [0, 6).
  const json::array& spans = r.at("spans").as_array();
  // Span offsets count UTF-16 units, as the comment above shows, not bytes of the UTF-8 text.
  ASSERT_FALSE(spans.empty());
  EXPECT_EQ(spans[0].at("start").as_int64(), 0);
  EXPECT_EQ(spans[0].at("end").as_int64(), 6);
  EXPECT_EQ(chipLabels(r), (std::vector<std::string>{"date:Завтра", "time:18:00", "tag:#работа", "priority:P1",
                                                      "duration:2 ч", "recurrence:по пн"}));
  // No guess was needed, so there is no hint.
  EXPECT_TRUE(r.at("hint").is_null());
  EXPECT_EQ(r.at("values").at("dateText").as_string(), "Завтра");
}

TEST_F(EditingTest, ParseNamesAGuessedTimeAndSeveralDates) {
  // "в 5" carries no morning or evening word, so the time is guessed and the hint asks the user to
  // check it.
  json::value guessed = call("quickAdd.parse", {{"text", "позвонить маме в 5"}});
  EXPECT_EQ(guessed.at("hint").as_string(), "Время угадано — проверьте");
  // Five o'clock read as the evening is what the chip shows.
  EXPECT_EQ(chipLabels(guessed), std::vector<std::string>{"time:17:00"});

  // Three dates collapse into one chip: the first, "5 окт", plus "+2" for the other two.
  json::value several = call("quickAdd.parse", {{"text", "дежурство 5, 6 и 7 октября"}});
  EXPECT_EQ(chipLabels(several), std::vector<std::string>{"date:5 окт +2"});
}

TEST_F(EditingTest, ParseMatchesProjectsAndSectionsOfTheStore) {
  // The text writes "@домашние_дела/кухня" in lower case with an underscore, yet it matches the
  // stored "Домашние дела" and its section "Кухня".
  const std::string home = projectNamed("Домашние дела");
  call("sections.create", {{"projectId", home}, {"name", "Кухня"}});
  json::value r = call("quickAdd.parse", {{"text", "@домашние_дела/кухня помыть"}});
  EXPECT_EQ(r.at("values").at("projectId").as_string(), home);
  EXPECT_EQ(chipLabels(r), std::vector<std::string>{"project:Домашние дела / Кухня"});
}

TEST_F(EditingTest, CompletionPlacesListProjectsWithSectionsAndTags) {
  const std::string home = projectNamed("Дом");
  call("sections.create", {{"projectId", home}, {"name", "Кухня"}});
  // The archived project must not appear among places, leaving exactly one project.
  const std::string old = projectNamed("Старое");
  call("projects.archive", {{"id", old}});
  // The tag "продукты" exists only because this create made it, so the places query lists tags
  // from the store.
  type("купить #продукты", {{"undated", true}});
  json::value places = query("quickAdd.places");
  ASSERT_EQ(places.at("projects").as_array().size(), 1u);
  EXPECT_EQ(places.at("projects").at(0).at("name").as_string(), "Дом");
  EXPECT_EQ(places.at("projects").at(0).at("sections").at(0).at("name").as_string(), "Кухня");
  EXPECT_EQ(places.at("tags").at(0).at("name").as_string(), "продукты");
}

TEST_F(EditingTest, LiteralRangesKeepWordsInTheTitle) {
  // Backspace after "завтра" adds [0, 6) to the literal ranges: the word stays and the date goes.
  json::value r = call("quickAdd.parse", {{"text", "завтра купить хлеб"}, {"literalRanges", json::array{json::array{0, 6}}}});
  EXPECT_EQ(r.at("title").as_string(), "завтра купить хлеб");
  EXPECT_TRUE(r.at("chips").as_array().empty());

  // The same [0, 6) range passed to create keeps "завтра" in the stored title and leaves the
  // undated place's null due date.
  const std::string id = type("завтра купить хлеб", {{"undated", true}}, {}, json::array{json::array{0, 6}});
  EXPECT_EQ(field(id, "title"), "завтра купить хлеб");
  EXPECT_EQ(field(id, "dueDate"), "null");
}

// Each place sets the base date before the text is read: no place means today, `undated` means
// none, and a typed date or a default date overrides that base.
TEST_F(EditingTest, PlacesGiveTheBaseContext) {
  const std::string project = projectNamed("Ремонт");
  struct Case {
    const char* text;
    json::object place;
    const char* due;
  } cases[] = {
      {"купить хлеб", {}, "2026-09-14"},                                         // Today
      {"купить хлеб", {{"undated", true}}, "null"},                              // inbox
      {"купить хлеб завтра", {{"undated", true}}, "2026-09-15"},                 // inbox with a date
      {"купить хлеб", {{"defaults", {{"dueDate", "2026-09-15"}}}}, "2026-09-15"}, // Upcoming
      {"купить хлеб", {{"defaults", {{"projectId", project}}}, {"undated", true}}, "null"},
  };
  // Every case must end with the same title, so the date word is always taken out.
  for (const Case& c : cases) {
    const std::string id = type(c.text, c.place);
    EXPECT_EQ(field(id, "dueDate"), c.due) << c.text << " in " << json::serialize(c.place);
    EXPECT_EQ(field(id, "title"), "купить хлеб");
  }
}

// `landed` tells where a new task went when the current page will not show it: Today shows overdue
// tasks and every project's tasks, while a date two days ahead, Wednesday the 16th, points to
// Upcoming.
TEST_F(EditingTest, CreateSaysWhereATaskWentWhenItsPageDoesNotListIt) {
  const std::string home = projectNamed("Дом");
  const std::string garage = projectNamed("Гараж");
  const std::string homeView = "project:" + home;
  struct Case {
    const char* text;
    json::object place;
    const char* message;  // "" when the page lists the task
    const char* route;
  } cases[] = {
      {"купить хлеб", {{"view", "today"}}, "", ""},
      {"купить хлеб вчера", {{"view", "today"}}, "", ""},  // overdue shows on Today
      {"купить хлеб послезавтра", {{"view", "today"}}, "Задача добавлена: ср", "/upcoming"},
      {"купить хлеб 1 октября в 9:00", {{"view", "today"}}, "Задача добавлена: 1 окт 09:00", "/calendar"},
      {"купить хлеб @Гараж", {{"view", "today"}}, "", ""},  // Today lists every project's tasks
      {"купить хлеб", {{"defaults", {{"dueDate", "2026-09-15"}}}, {"view", "upcoming"}}, "", ""},
      {"купить хлеб сегодня", {{"defaults", {{"dueDate", "2026-09-15"}}}, {"view", "upcoming"}}, "Задача добавлена: Сегодня", "/today"},
      {"купить хлеб", {{"undated", true}, {"view", "inbox"}}, "", ""},
      {"купить хлеб завтра", {{"undated", true}, {"view", "inbox"}}, "Задача добавлена: Завтра", "/upcoming"},
      {"купить хлеб", {{"undated", true}, {"defaults", {{"projectId", home}}}, {"view", homeView}}, "", ""},
      {"купить хлеб завтра", {{"undated", true}, {"defaults", {{"projectId", home}}}, {"view", homeView}}, "", ""},
      {"купить хлеб @Гараж", {{"undated", true}, {"defaults", {{"projectId", home}}}, {"view", homeView}}, "Задача добавлена в «Гараж»", ""},
      {"купить хлеб", {{"defaults", {{"dueDate", "2026-09-20"}, {"pinDate", true}}}, {"view", "calendar:2026-09-14:2026-09-20"}}, "", ""},
      {"купить хлеб 1 октября", {{"defaults", {{"dueDate", "2026-09-20"}, {"pinDate", true}}}, {"view", "calendar:2026-09-14:2026-09-20"}},
       "Задача добавлена: 1 окт", "/calendar"},
      {"купить хлеб завтра", {}, "", ""},  // a place without a page says nothing
  };
  // Each create runs in the same store, so tasks from earlier cases remain; only the answer of
  // each create is checked.
  for (const Case& c : cases) {
    json::value r = call("quickAdd.create", {{"text", c.text}, {"place", c.place}});
    ASSERT_TRUE(r.as_object().contains("id")) << c.text;
    const json::value& landed = r.at("landed");
    // An empty message in the table means the page lists the task and `landed` must be null.
    if (*c.message == 0) {
      EXPECT_TRUE(landed.is_null()) << c.text << " in " << json::serialize(c.place) << ": " << json::serialize(landed);
      continue;
    }
    ASSERT_TRUE(landed.is_object()) << c.text << " in " << json::serialize(c.place);
    EXPECT_EQ(landed.at("message").as_string(), c.message) << c.text;
    EXPECT_EQ(landed.at("action").as_string(), "Открыть");
    // An empty route beside a message stands for the Гараж project's page, whose id is known only
    // at run time.
    const std::string route = *c.route ? c.route : "/projects/" + garage;
    EXPECT_EQ(landed.at("route").as_string(), route) << c.text;
  }
  // A subtask stays with its parent, wherever that is.
  const std::string parent = type("собрать шкаф завтра", {{"undated", true}});
  // With a parent in the defaults, the subtask reports nothing even on the inbox view, though the
  // parent holds a date.
  EXPECT_TRUE(call("quickAdd.create", {{"text", "купить шурупы"}, {"place", {{"defaults", {{"parentId", parent}}}, {"view", "inbox"}}}})
                  .at("landed")
                  .is_null());
}

TEST_F(EditingTest, RepeatFieldOpensWithTheRuleAsItReadsBack) {
  const std::string id = type("полить цветы", {{"undated", true}});
  // For each phrase the rule is stored, read back as the panel's edit text, typed again, and must
  // give the same rule and mode.
  for (const char* typed : {"каждые 2 недели по вт", "по будням", "каждые 3 дня после выполнения", "каждый месяц", "каждый день"}) {
    ASSERT_EQ(call("tasks.setRepeatText", {{"id", id}, {"text", typed}}).at("ok"), true) << typed;
    // A count end is added first, so the edit text must leave out the end and retyping must keep
    // the stored COUNT.
    call("tasks.setEnd", {{"id", id}, {"kind", "count"}});
    const std::string rule = field(id, "recurrenceRule");
    const std::string mode = field(id, "recurrenceMode");
    const json::value repeat = query("tasks.panel", {{"id", id}}).at("repeat");
    const std::string text(repeat.at("editText").as_string());
    // Without the end: that belongs to the row below and stays when the rule is typed again.
    EXPECT_EQ(text.find("ещё"), std::string::npos) << text;
    EXPECT_EQ(call("tasks.setRepeatText", {{"id", id}, {"text", text}}).at("ok"), true) << typed << " -> " << text;
    EXPECT_EQ(field(id, "recurrenceRule"), rule) << typed << " -> " << text;
    EXPECT_EQ(field(id, "recurrenceMode"), mode) << typed << " -> " << text;
    // Removing the repeat resets the task, so each phrase starts without a rule.
    call("tasks.removeRepeat", {{"id", id}});
  }
}

TEST_F(EditingTest, CreateRefusesAnEmptyTitle) {
  // "завтра в 9:00" is only a date and a time, so nothing is left for a title.
  json::value r = call("quickAdd.create", {{"text", "завтра в 9:00"}, {"place", json::object{}}});
  EXPECT_EQ(r.at("error").as_string(), "Добавьте название задачи");
  // A refused create stores nothing.
  EXPECT_EQ(replica->store().size(EntityType::Task), 0u);
}

TEST_F(EditingTest, FormChoicesOverrideTheText) {
  const std::string project = projectNamed("Работа");
  // The overrides beat the text: "завтра" alone would give 2026-09-15, but the form's 2026-09-20
  // is stored.
  const std::string moved = type("отчёт завтра", {}, {{"dueDate", "2026-09-20"}, {"projectId", project}, {"priority", 2},
                                                    {"durationMin", 45}, {"description", "с графиками"}});
  EXPECT_EQ(field(moved, "dueDate"), "2026-09-20");
  EXPECT_EQ(field(moved, "projectId"), project);
  EXPECT_EQ(field(moved, "priority"), "2");
  EXPECT_EQ(field(moved, "durationMin"), "45");
  EXPECT_EQ(field(moved, "description"), "с графиками");

  // Explicit "none": no date even on Today, no project even when the text names one.
  const std::string none = type("отчёт завтра в 10:00 @работа", {}, {{"dueDate", nullptr}, {"projectId", nullptr}});
  EXPECT_EQ(field(none, "dueDate"), "null");
  EXPECT_EQ(field(none, "dueTime"), "null");
  EXPECT_EQ(field(none, "projectId"), "null");

  // A form reminder comes in beside a time still read from the text.
  const std::string reminded = type("созвон в 15:00", {}, {{"reminderMin", 15}});
  EXPECT_EQ(field(reminded, "reminderMin"), "15");
  EXPECT_EQ(field(reminded, "dueTime"), "15:00");
}

TEST_F(EditingTest, PastedListsCreateOneTaskPerLine) {
  // The blank line and the title-less "завтра" are skipped, leaving two tasks.
  json::value r = call("quickAdd.createMany", {{"lines", json::array{"молоко", "  ", "завтра", "хлеб завтра"}},
                                               {"place", json::object{{"undated", true}}}});
  // "завтра" alone has no title and is skipped.
  EXPECT_EQ(r.at("count").as_int64(), 2);
  EXPECT_EQ(replica->store().size(EntityType::Task), 2u);

  // The question follows Russian plural forms: 3 задачи, 5 задач, 21 задачу.
  EXPECT_EQ(call("quickAdd.pasteQuestion", {{"count", 3}}).at("text").as_string(), "Создать 3 задачи из вставленного списка?");
  EXPECT_EQ(call("quickAdd.pasteQuestion", {{"count", 5}}).at("text").as_string(), "Создать 5 задач из вставленного списка?");
  EXPECT_EQ(call("quickAdd.pasteQuestion", {{"count", 21}}).at("text").as_string(), "Создать 21 задачу из вставленного списка?");
}

TEST_F(EditingTest, TypedTimesAndDurations) {
  // It is 12:00: a time still ahead lands today, one already past tomorrow.
  json::value evening = call("inputs.time", {{"text", "7 вечера"}});
  EXPECT_EQ(evening.at("time").as_string(), "19:00");
  EXPECT_EQ(evening.at("preview").as_string(), "↵ 19:00");
  EXPECT_EQ(evening.at("date").as_string(), "2026-09-14");
  // "930" reads as 09:30, already past at 12:00, so it lands on 2026-09-15; a date passed in is
  // kept as is.
  EXPECT_EQ(call("inputs.time", {{"text", "930"}}).at("date").as_string(), "2026-09-15");
  EXPECT_EQ(call("inputs.time", {{"text", "930"}, {"date", "2026-09-20"}}).at("date").as_string(), "2026-09-20");
  // 25:00 is no time of day, so the preview shows a dash.
  EXPECT_EQ(call("inputs.time", {{"text", "25:00"}}).at("preview").as_string(), "—");

  // A comma decimal is read: 1,5 h is 90 minutes.
  EXPECT_EQ(call("inputs.duration", {{"text", "1,5ч"}}), json::parse(R"({"minutes":90,"preview":"↵ 1 ч 30 мин"})"));
  // 2000 minutes is capped at 1440, one day; text with no number gives null minutes.
  EXPECT_EQ(call("inputs.duration", {{"text", "2000"}}).at("minutes").as_int64(), 1440);
  EXPECT_TRUE(call("inputs.duration", {{"text", "много"}}).at("minutes").is_null());
}

TEST_F(EditingTest, TimeWithoutDateGivesTheTaskADay) {
  const std::string id = type("созвон", {{"undated", true}});
  // 10:00 is already past at 12:00, so the undated task gets tomorrow, 2026-09-15.
  call("tasks.setTime", {{"id", id}, {"time", "10:00"}});
  EXPECT_EQ(field(id, "dueDate"), "2026-09-15");
  EXPECT_EQ(field(id, "dueTime"), "10:00");
  // Clearing the time keeps the date it gave.
  call("tasks.setTime", {{"id", id}, {"time", nullptr}});
  EXPECT_EQ(field(id, "dueDate"), "2026-09-15");
  EXPECT_EQ(field(id, "dueTime"), "null");
}

TEST_F(EditingTest, RepeatEditorReadsWordsAndKeepsTheEnd) {
  const std::string id = type("полить цветы", {{"undated", true}});
  // An unreadable phrase answers with a message and leaves the rule empty.
  json::value refused = call("tasks.setRepeatText", {{"id", id}, {"text", "когда-нибудь"}});
  EXPECT_EQ(refused.at("ok"), false);
  EXPECT_EQ(refused.at("message").as_string(), "Не получилось распознать повтор");
  EXPECT_EQ(field(id, "recurrenceRule"), "null");

  // An undated task takes the rule's first date.
  EXPECT_EQ(call("tasks.setRepeatText", {{"id", id}, {"text", "каждый пн"}}).at("ok"), true);
  EXPECT_EQ(field(id, "recurrenceRule"), "FREQ=WEEKLY;BYDAY=MO");
  // The first Monday on or after today is today itself, 2026-09-14.
  EXPECT_EQ(field(id, "dueDate"), "2026-09-14");

  call("tasks.setEnd", {{"id", id}, {"kind", "count"}});
  // A count end with no number starts at 10.
  EXPECT_EQ(field(id, "recurrenceRule"), "FREQ=WEEKLY;BYDAY=MO;COUNT=10");
  // A new rule in words keeps the end; the due date stays.
  call("tasks.setRepeatText", {{"id", id}, {"text", "каждые 3 дня после выполнения"}});
  EXPECT_EQ(field(id, "recurrenceRule"), "FREQ=DAILY;INTERVAL=3;COUNT=10");
  EXPECT_EQ(field(id, "recurrenceMode"), "after_completion");
  EXPECT_EQ(field(id, "dueDate"), "2026-09-14");

  // Blank text changes nothing and reports `changed` false.
  EXPECT_EQ(call("tasks.setRepeatText", {{"id", id}, {"text", "   "}}).at("changed"), false);
  call("tasks.removeRepeat", {{"id", id}});
  EXPECT_EQ(field(id, "recurrenceRule"), "null");
}

TEST_F(EditingTest, EndEditorDefaultsAndCount) {
  // "20.09" gives the due date and "каждую неделю" the weekly rule.
  const std::string id = type("отчёт каждую неделю 20.09", {{"undated", true}});
  ASSERT_EQ(field(id, "dueDate"), "2026-09-20");
  // Until: the due date (after today) + 30 days.
  call("tasks.setEnd", {{"id", id}, {"kind", "until"}});
  // The default end is 2026-09-20 plus 30 days, 2026-10-20.
  EXPECT_EQ(field(id, "recurrenceRule"), "FREQ=WEEKLY;UNTIL=20261020");
  call("tasks.setEnd", {{"id", id}, {"kind", "until"}, {"date", "2026-12-31"}});
  EXPECT_EQ(field(id, "recurrenceRule"), "FREQ=WEEKLY;UNTIL=20261231");

  // "0" and "abc" keep the current count of 10; 5000 is capped at 999.
  call("tasks.setEnd", {{"id", id}, {"kind", "count"}, {"count", "0"}});
  EXPECT_EQ(field(id, "recurrenceRule"), "FREQ=WEEKLY;COUNT=10");
  call("tasks.setEnd", {{"id", id}, {"kind", "count"}, {"count", "abc"}});
  EXPECT_EQ(field(id, "recurrenceRule"), "FREQ=WEEKLY;COUNT=10");
  call("tasks.setEnd", {{"id", id}, {"kind", "count"}, {"count", "5000"}});
  EXPECT_EQ(field(id, "recurrenceRule"), "FREQ=WEEKLY;COUNT=999");

  // A pause from today, on or before the due date, leaves the task waiting without a date.
  call("tasks.setEnd", {{"id", id}, {"kind", "pause"}});
  // The pause starts today, 2026-09-14, before the due date of the 20th, so the due date is
  // cleared and the panel shows the task as waiting.
  EXPECT_EQ(field(id, "recurrenceRule"), "FREQ=WEEKLY;X-PAUSE=20260914");
  EXPECT_EQ(field(id, "dueDate"), "null");
  json::value end = query("tasks.panel", {{"id", id}}).at("end");
  EXPECT_EQ(end.at("kind").as_string(), "pause");
  EXPECT_EQ(end.at("waiting"), true);
  EXPECT_TRUE(std::string_view(end.at("hint").as_string()).starts_with("Пауза: с этого дня"));

  // Resuming drops the pause part of the rule and dates the task today, not on the 20th it had
  // before.
  call("tasks.resumeRecurrence", {{"id", id}});
  EXPECT_EQ(field(id, "recurrenceRule"), "FREQ=WEEKLY");
  EXPECT_EQ(field(id, "dueDate"), "2026-09-14");
  // "never" on a rule with no end leaves it as it is.
  call("tasks.setEnd", {{"id", id}, {"kind", "never"}});
  EXPECT_EQ(field(id, "recurrenceRule"), "FREQ=WEEKLY");
}

// Counts 1 to 999 are taken after trimming; empty, zero, negative or non-numeric text keeps the
// current count; larger values, even ones past 64 bits, clamp to 999.
TEST(EditingRules, EndCountFromText) {
  struct Case {
    const char* text;
    int current;
    int expected;
  } cases[] = {{"5", 10, 5}, {" 7 ", 10, 7}, {"", 4, 4}, {"0", 4, 4}, {"abc", 4, 4}, {"-3", 4, 4},
               {"999", 1, 999}, {"1000", 1, 999}, {"99999999999999999999", 2, 999}};
  for (const Case& c : cases) EXPECT_EQ(endCountFromText(c.text, c.current), c.expected) << c.text;
}

TEST(EditingRules, TimeGrid) {
  // 33 entries from 07:00 to 23:00 fit a 30-minute step: (23 − 7) × 2 + 1 = 33.
  EXPECT_EQ(timeGrid().size(), 33u);
  EXPECT_EQ(timeGrid().front(), "07:00");
  EXPECT_EQ(timeGrid().back(), "23:00");
}

TEST_F(EditingTest, RemindersEditorAddsToTheEffectiveList) {
  const std::string id = type("созвон завтра в 18:00");
  json::value panel = query("tasks.panel", {{"id", id}});
  // With no reminders stored, the panel shows the implicit one at the due time.
  EXPECT_EQ(panel.at("reminders").at("summary").as_string(), "В момент срока");
  EXPECT_EQ(panel.at("reminders").at("hint").as_string(), "Пока ничего не добавлено, напоминание приходит в момент срока.");

  // The first addition keeps the implicit at-time reminder as an entry of its own.
  call("tasks.addReminder", {{"id", id}, {"reminder", {{"days", 1}, {"time", "20:00"}}}});
  // The first addition also stores the implicit at-time reminder, {"minutes":0}, so it is not
  // lost.
  EXPECT_EQ(field(id, "reminders"), R"([{"days":1,"time":"20:00"},{"minutes":0}])");
  call("tasks.addReminder", {{"id", id}, {"reminder", {{"minutes", 60}}}});
  // The same 60-minute reminder is added twice; the summary still counts 3, so a repeat is not
  // stored again.
  call("tasks.addReminder", {{"id", id}, {"reminder", {{"minutes", 60}}}});
  panel = query("tasks.panel", {{"id", id}});
  EXPECT_EQ(panel.at("reminders").at("summary").as_string(), "3 напоминания");
  std::vector<std::string> texts;
  for (const json::value& e : panel.at("reminders").at("entries").as_array()) texts.emplace_back(e.at("text").as_string());
  // Entries are listed earliest first: the day before at 20:00, one hour before, then at due time.
  EXPECT_EQ(texts, (std::vector<std::string>{"За 1 день в 20:00", "За 1 ч", "В момент срока"}));

  // Index 1 is the 60-minute entry in the listed order; removing it leaves the stored pair from
  // before.
  call("tasks.removeReminder", {{"id", id}, {"index", 1}});
  EXPECT_EQ(field(id, "reminders"), R"([{"days":1,"time":"20:00"},{"minutes":0}])");

  // Eight more bring the list to 10, the limit, so the panel reports full and an eleventh is
  // refused.
  for (int minutes : {5, 10, 15, 20, 25, 30, 35, 40}) call("tasks.addReminder", {{"id", id}, {"reminder", {{"minutes", minutes}}}});
  EXPECT_EQ(query("tasks.panel", {{"id", id}}).at("reminders").at("full"), true);
  EXPECT_EQ(call("tasks.addReminder", {{"id", id}, {"reminder", {{"minutes", 45}}}}).at("ok"), false);
  EXPECT_EQ(query("tasks.panel", {{"id", id}}).at("reminders").at("limitText").as_string(), "Больше 10 напоминаний не добавить");
}

TEST(EditingRules, ReminderTexts) {
  struct Case {
    const char* entry;
    const char* ru;
    const char* en;
  } cases[] = {
      {R"({"minutes":0})", "В момент срока", "At due time"},
      {R"({"minutes":15})", "За 15 мин", "15 min before"},
      {R"({"minutes":90})", "За 1 ч 30 мин", "1 h 30 min before"},
      {R"({"minutes":1440})", "За день", "A day before"},
      {R"({"minutes":2880})", "За 2 дня", "2 days before"},
      {R"({"minutes":10080})", "За 7 дней", "7 days before"},
      {R"({"days":0,"time":"08:00"})", "В день задачи в 08:00", "On the day at 8:00 AM"},
      {R"({"days":3,"time":"18:30"})", "За 3 дня в 18:30", "3 days before at 6:30 PM"},
  };
  // Each entry is rendered in both locales: English uses a 12-hour clock and writes 1440 minutes
  // as "A day before".
  for (const Case& c : cases) {
    const json::object entry = json::parse(c.entry).as_object();
    EXPECT_EQ(reminderText(Locale::Ru, entry), c.ru);
    EXPECT_EQ(reminderText(Locale::En, entry), c.en);
  }
  // An empty list summarises as one reminder at due time.
  EXPECT_EQ(remindersSummary(Locale::En, {}), "Reminder");
}

TEST_F(EditingTest, PanelShowsEveryField) {
  const std::string project = projectNamed("Дом");
  const std::string section = std::string(call("sections.create", {{"projectId", project}, {"name", "Кухня"}}).at("id").as_string());
  // One line fills every field: project and section, tag, priority 2, one hour, the day after
  // tomorrow at 10:00, and a weekly repeat.
  const std::string id = type("помыть окна @дом/кухня #уборка !2 ~1ч послезавтра в 10:00 каждую неделю");
  json::value p = query("tasks.panel", {{"id", id}});
  EXPECT_EQ(p.at("found"), true);
  EXPECT_EQ(p.at("title").as_string(), "помыть окна");
  EXPECT_EQ(p.at("status").as_string(), "open");
  EXPECT_EQ(p.at("priority").as_int64(), 2);
  // Two days after Monday the 14th is Wednesday the 16th, shown as "ср".
  EXPECT_EQ(p.at("due").at("date").as_string(), "2026-09-16");
  EXPECT_EQ(p.at("due").at("text").as_string(), "ср");
  EXPECT_EQ(p.at("time").at("text").as_string(), "10:00");
  EXPECT_EQ(p.at("duration").at("text").as_string(), "1 ч");
  EXPECT_EQ(p.at("repeat").at("text").as_string(), "каждую неделю");
  EXPECT_EQ(p.at("end").at("kind").as_string(), "never");
  // End defaults: until is the due date plus 30 days (2026-10-16), count 10, pause today.
  EXPECT_EQ(p.at("end").at("defaults"), json::parse(R"({"until":"2026-10-16","count":10,"pause":"2026-09-14"})"));
  EXPECT_EQ(p.at("tags").as_array().size(), 1u);
  EXPECT_EQ(p.at("tags").at(0).at("name").as_string(), "уборка");
  EXPECT_EQ(p.at("project").at("id").as_string(), project);
  EXPECT_EQ(p.at("section").at("id").as_string(), section);
  EXPECT_EQ(p.at("places").at(0).at("sections").at(0).at("name").as_string(), "Кухня");

  // After removal the panel still answers, with `found` false.
  call("tasks.remove", {{"id", id}});
  json::value gone = query("tasks.panel", {{"id", id}});
  EXPECT_EQ(gone.at("found"), false);
}

TEST_F(EditingTest, MonthGridCountsActiveTasks) {
  // Two open tasks on the 16th and one on the 17th that is completed below.
  type("первая 16.09");
  type("вторая 16.09");
  const std::string done = type("третья 17.09");
  call("tasks.complete", {{"id", done}});
  json::value m = query("dates.month", {{"month", "2026-09"}});
  EXPECT_EQ(m.at("title").as_string(), "Сентябрь 2026");
  EXPECT_EQ(m.at("previous").as_string(), "2026-08");
  EXPECT_EQ(m.at("next").as_string(), "2026-10");
  EXPECT_EQ(m.at("weekdays").at(0).as_string(), "пн");
  // September 2026 starts on a Tuesday: five weeks from Monday 31 August to Sunday 4 October.
  const json::array& weeks = m.at("weeks").as_array();
  ASSERT_EQ(weeks.size(), 5u);
  EXPECT_EQ(weeks[0].at(0).at("date").as_string(), "2026-08-31");
  EXPECT_EQ(weeks[0].at(0).at("inMonth"), false);
  const json::value& monday14 = weeks[2].at(0);
  EXPECT_EQ(monday14.at("date").as_string(), "2026-09-14");
  EXPECT_EQ(monday14.at("today"), true);
  // Row 2 starts on Monday the 14th, so column 2 is the 16th with its two tasks, and column 3, the
  // 17th, counts 0 because its only task is done.
  EXPECT_EQ(weeks[2].at(2).at("count").as_int64(), 2);
  EXPECT_EQ(weeks[2].at(3).at("count").as_int64(), 0);
}

TEST_F(EditingTest, ParserCallTakesTheCallersContext) {
  // The caller's context sets today to 2026-01-01, not the manual clock, so "завтра" is 2026-01-02
  // and the tag leaves the title "купить".
  json::value parsed = call("parser.parse", {{"text", "купить #хлеб завтра"}, {"context", {{"today", "2026-01-01"}}}});
  EXPECT_EQ(parsed.at("title").as_string(), "купить");
  EXPECT_EQ(parsed.at("dueDate").as_string(), "2026-01-02");
}

}  // namespace
}  // namespace vorsel::testing

// The focus timer of a signed-in session, over the real replica and action set, with a manual clock
// whose timers fire as time is moved on: attaching and leaving tasks, the focus time recorded on the
// task, cycles and time up with their alerts, the automatic detach, completing from the timer, the
// stored settings, the mini-timer state and the task picker.
#include "task_scenarios_support.h"

#include "focus/focus_calls.h"
#include "focus/focus_session.h"
#include "sync/transport.h"

namespace vorsel {
namespace {

using namespace vorsel::testing;

constexpr std::int64_t kMin = 60000;

class FocusSessionTest : public SessionTest {
 protected:
  FocusSessionTest() : scheduler(clock) { focus = open(); }

  std::unique_ptr<FocusSession> open() {
    FocusSessionOptions o;
    o.store = &replica->store();
    o.actions = actions.get();
    o.clock = &clock;
    o.scheduler = &scheduler;
    o.keys = keys.get();
    o.locale = [this] { return locale; };
    o.changed = [this](const json::object& view) { views.push_back(view); };
    o.alert = [this](const FocusNotice& notice) { alerts.push_back(notice.title + " | " + notice.body); };
    return onLoop([&] { return std::make_unique<FocusSession>(std::move(o)); });
  }

  // Moves the clock on; the session's wake-ups fire on the way.
  void wait(std::int64_t ms) {
    onLoop([&] { scheduler.advance(ms); });
  }

  std::string taskWith(const std::string& title, std::optional<int> durationMin = std::nullopt) {
    ParsedTask p;
    p.durationMin = durationMin;
    return add(title, std::nullopt, {}, p);
  }

  std::int64_t focusMs(const std::string& id) { return integerOf(*task(id), "focusMs").value_or(-1); }
  json::object view() { return onLoop([&] { return focus->view(); }); }
  std::string text(const json::object& v, std::string_view key) {
    const json::value& x = v.at(key);
    return x.is_string() ? std::string(x.get_string()) : json::serialize(x);
  }

  ManualScheduler scheduler;
  Locale locale = Locale::Ru;
  std::vector<json::object> views;
  std::vector<std::string> alerts;
  std::unique_ptr<FocusSession> focus;
};

TEST_F(FocusSessionTest, AttachedTasksRecordTheirTimeAndPickUpWhereTheyWereLeft) {
  const std::string a = taskWith("Отчёт");
  const std::string b = taskWith("Презентация", 45);

  // Nothing attached: a paused pomodoro at zero with the page's own title, and no mini state.
  json::object idle = view();
  EXPECT_EQ(text(idle, "clock"), "30:00");
  EXPECT_EQ(text(idle, "toggle"), "start");
  EXPECT_EQ(text(idle, "title"), "Таймер");
  EXPECT_TRUE(idle.at("mini").is_null());
  EXPECT_TRUE(idle.at("task").is_null());

  onLoop([&] { focus->attach(a); });
  EXPECT_EQ(focus->attachCount(), 1u);
  json::object v = view();
  EXPECT_EQ(text(v, "taskId"), a);
  EXPECT_EQ(text(v, "mode"), "pomodoro");
  EXPECT_EQ(text(v, "toggle"), "pause");
  EXPECT_EQ(text(v, "tone"), "running");
  EXPECT_EQ(text(v.at("modes").as_array()[0].as_object(), "label"), "Таймер 30 мин");

  // The clock is pushed at every whole second; the time is saved every minute while it runs.
  views.clear();
  wait(2500);
  ASSERT_GE(views.size(), 2u);
  // Wake-ups come 5 ms after each whole second of work; the remaining time is shown in whole
  // seconds, rounded down.
  EXPECT_EQ(text(views[0], "clock"), "29:58");
  EXPECT_EQ(text(views[1], "clock"), "29:57");
  EXPECT_EQ(focusMs(a), 0);
  wait(10 * kMin - 2500);
  EXPECT_EQ(focusMs(a), 10 * kMin);
  EXPECT_EQ(text(view(), "line"), "в фокусе 10:00");

  // Another task: A is kept (paused, it was running) and its time saved; B opens in its estimate.
  wait(20'000);
  onLoop([&] { focus->attach(b); });
  EXPECT_EQ(focusMs(a), 10 * kMin + 20'000);
  ASSERT_NE(focus->kept(a), nullptr);
  EXPECT_TRUE(focus->kept(a)->running);
  EXPECT_FALSE(focusRunning(focus->kept(a)->timer));
  v = view();
  EXPECT_EQ(text(v, "mode"), "estimate");
  EXPECT_EQ(text(v.at("modes").as_array()[0].as_object(), "label"), "По оценке · 45 мин");
  EXPECT_EQ(text(v, "clock"), "45:00");

  // Time away from A does not count: it runs on from where it was left.
  wait(3 * kMin);
  EXPECT_EQ(focusMs(b), 3 * kMin);
  onLoop([&] { focus->attach(a); });
  v = view();
  EXPECT_EQ(text(v, "clock"), "19:40");
  EXPECT_EQ(text(v, "toggle"), "pause");

  // Paused and left, it comes back paused; detaching shows a fresh timer without a task.
  onLoop([&] { focus->toggle(); });
  onLoop([&] { focus->attach(b); });
  onLoop([&] { focus->attach(a); });
  EXPECT_EQ(text(view(), "toggle"), "resume");
  EXPECT_EQ(text(view(), "clock"), "19:40");
  onLoop([&] { focus->detach(); });
  v = view();
  EXPECT_TRUE(v.at("taskId").is_null());
  EXPECT_EQ(text(v, "clock"), "30:00");
  EXPECT_EQ(text(v, "toggle"), "start");
  EXPECT_EQ(focus->attachCount(), 5u) << "detaching leaves the counter";
}

TEST_F(FocusSessionTest, TimeRecordedOnAnotherDeviceIsPickedUpAndARestartResetsIt) {
  const std::string a = taskWith("Чтение");
  // Another device recorded ten minutes.
  ASSERT_TRUE(onLoop([&] { return actions->saveFocusTime(a, 10 * kMin); }));
  onLoop([&] { focus->attach(a); });
  EXPECT_EQ(text(view(), "clock"), "20:00");
  EXPECT_EQ(text(view(), "toggle"), "pause");
  EXPECT_EQ(focusMs(a), 10 * kMin);

  // At or past the target: a fresh timer, and the recorded time follows it.
  const std::string b = taskWith("Письма");
  ASSERT_TRUE(onLoop([&] { return actions->saveFocusTime(b, 35 * kMin); }));
  onLoop([&] { focus->attach(b); });
  EXPECT_EQ(text(view(), "clock"), "30:00");
  EXPECT_EQ(focusMs(b), 0);

  // A restart or a mode change starts over, and so does the recorded time.
  wait(5 * kMin);
  EXPECT_EQ(focusMs(b), 5 * kMin);
  onLoop([&] { focus->restart(FocusMode::Stopwatch); });
  EXPECT_EQ(focusMs(b), 0);
  wait(61'000);
  json::object v = view();
  EXPECT_EQ(text(v, "clock"), "1:01") << "a stopwatch shows the elapsed time";
  EXPECT_TRUE(v.at("line").is_null());
  EXPECT_EQ(focusMs(b), kMin);
}

TEST_F(FocusSessionTest, CyclesAlertAtEachStepAndTimeUpKeepsCounting) {
  const std::string a = taskWith("Код");
  onLoop([&] { focus->attach(a); });
  onLoop([&] { focus->setBreakPlan(1.0, 2.0); });
  json::object v = view();
  EXPECT_EQ(text(v, "mode"), "cycles");
  EXPECT_EQ(text(v, "clock"), "1:00");
  EXPECT_EQ(text(v.at("plan").as_object(), "label"), "Сделано 0 помидоров");

  // The wake-up at zero comes 5 ms after it; the break starts then.
  wait(kMin + 100);
  ASSERT_EQ(alerts, std::vector<std::string>{"Перерыв | Отдохните 5 минут — потом продолжим"});
  v = view();
  EXPECT_TRUE(v.at("onBreak").as_bool());
  EXPECT_EQ(text(v, "clock"), "4:59");
  EXPECT_EQ(text(v, "line"), "Перерыв · 5 минут");
  EXPECT_FALSE(v.at("ambient").as_bool()) << "no ambient sound during a break";
  EXPECT_TRUE(v.at("mini").at("onBreak").as_bool());
  EXPECT_EQ(text(v.at("plan").as_object(), "label"), "Сделан 1 помидор");
  EXPECT_EQ(focusMs(a), kMin);

  wait(5 * kMin);
  EXPECT_EQ(alerts.back(), "Перерыв закончился | Код");
  v = view();
  EXPECT_FALSE(v.at("onBreak").as_bool());
  EXPECT_EQ(text(v, "toggle"), "resume");
  EXPECT_EQ(text(v, "clock"), "1:00");
  EXPECT_EQ(focusMs(a), kMin) << "breaks never count";

  // The second period, the second break (skipped), the last period: time is up.
  onLoop([&] { focus->toggle(); });
  wait(kMin + 100);
  EXPECT_TRUE(view().at("onBreak").as_bool());
  onLoop([&] { focus->skipBreak(); });
  EXPECT_EQ(alerts.size(), 3u) << "skipping is silent";
  onLoop([&] { focus->toggle(); });
  wait(kMin + 100);
  EXPECT_EQ(alerts.back(), "Время вышло | «Код» — сделайте перерыв или продолжайте");
  v = view();
  EXPECT_TRUE(v.at("timeUp").as_bool());
  EXPECT_EQ(text(v, "tone"), "up");
  EXPECT_EQ(text(v, "clock"), "0:00");
  wait(2 * kMin);
  EXPECT_EQ(alerts.size(), 4u);
  EXPECT_EQ(focusMs(a), 5 * kMin) << "the recorded time keeps growing at time up";

  // English texts.
  locale = Locale::En;
  EXPECT_EQ(text(view(), "line"), "Time is up");
  EXPECT_EQ(text(view().at("plan").as_object(), "label"), "2 pomodoros done");
}

TEST_F(FocusSessionTest, ATaskClosedElsewhereDetachesAndCompletingFromTheTimerRecordsItsTime) {
  const std::string a = taskWith("Уборка");
  const std::string b = taskWith("Покупки");
  onLoop([&] { focus->attach(a); });
  wait(90'000);
  // Completed in a list: the timer lets go of it and keeps its time.
  ASSERT_TRUE(onLoop([&] { return actions->complete(a); }));
  EXPECT_EQ(focus->attached(), std::nullopt);
  EXPECT_TRUE(view().at("task").is_null());
  EXPECT_EQ(focusMs(a), 90'000);
  ASSERT_NE(focus->kept(a), nullptr);

  // Deleted: the same.
  onLoop([&] { focus->attach(b); });
  ASSERT_TRUE(onLoop([&] { return actions->remove(b); }));
  EXPECT_EQ(focus->attached(), std::nullopt);
  ASSERT_TRUE(onLoop([&] { return actions->restore(b); }));

  // Attaching a task that is already done shows nothing and writes nothing to it.
  onLoop([&] { focus->attach(a); });
  EXPECT_EQ(focus->attached(), std::nullopt);
  EXPECT_EQ(focusMs(a), 90'000);

  // Completed from the timer: its time up to that moment is recorded, its kept entry dropped.
  onLoop([&] { focus->attach(b); });
  wait(42'400);
  auto done = onLoop([&] { return focus->complete(); });
  ASSERT_TRUE(done.has_value());
  EXPECT_TRUE(done->sound);
  EXPECT_EQ(field(b, "status"), "done");
  EXPECT_EQ(focusMs(b), 42'000);
  EXPECT_EQ(focus->kept(b), nullptr);
  EXPECT_EQ(focus->attached(), std::nullopt);
  EXPECT_EQ(onLoop([&] { return focus->complete(); }), std::nullopt) << "nothing to complete";
}

TEST_F(FocusSessionTest, FieldsFollowTheMinutesRuleAndSettingsAreStored) {
  onLoop([&] { focus->setMinutes(3.0); });
  onLoop([&] { focus->stepMinutes(-5); });
  EXPECT_EQ(focus->settings().timerMinutes, 1) << "3 minutes less 5 is the minimum";
  onLoop([&] { focus->stepMinutes(-5); });
  EXPECT_EQ(focus->settings().timerMinutes, 1);
  json::object v = view();
  EXPECT_FALSE(v.at("minutes").at("shorter").as_bool());
  onLoop([&] { focus->setMinutes(1000.0); });
  EXPECT_EQ(focus->settings().timerMinutes, 720);
  EXPECT_FALSE(view().at("minutes").at("longer").as_bool());
  onLoop([&] { focus->setMinutes(std::nullopt); });
  EXPECT_EQ(focus->settings().timerMinutes, 720) << "an empty field keeps the value";
  EXPECT_EQ(text(view(), "clock"), "12:00:00");
  EXPECT_EQ(keys->get("vorsel.focusMinutes"), "720");

  onLoop([&] { focus->setBreakPlan(0.0, 99.0); });
  EXPECT_EQ(focus->settings().plan, (BreakPlan{1, 12}));
  onLoop([&] { focus->setBreakPlan(std::nullopt, 0.0); });
  EXPECT_EQ(focus->settings().plan, (BreakPlan{1, 1}));
  EXPECT_EQ(readBreakPlan(keys->get("vorsel.focusBreaks")), (BreakPlan{1, 1}));

  // A session started later reads what was stored; malformed values read as the defaults.
  focus.reset();
  focus = open();
  EXPECT_EQ(focus->settings().timerMinutes, 720);
  EXPECT_EQ(focus->settings().plan, (BreakPlan{1, 1}));
  keys->set("vorsel.focusMinutes", "много");
  keys->set("vorsel.focusBreaks", "{\"work\": null}");
  focus.reset();
  focus = open();
  EXPECT_EQ(focus->settings().timerMinutes, 30);
  EXPECT_EQ(focus->settings().plan, (BreakPlan{25, 4}));

  // The calls table reads fields the way the page sends them and refuses what no field sends.
  std::map<std::string, std::function<json::value(const json::object&)>> table;
  for (EngineCall& c : focusCalls([this]() -> FocusSession& { return *focus; })) table.emplace(c.name, std::move(c.run));
  auto run = [&](const std::string& name, json::object args) { return onLoop([&] { return table.at(name)(args); }); };
  EXPECT_EQ(run("focus.setMinutes", {{"value", "45"}}).at("minutes").at("value"), json::value(45));
  EXPECT_EQ(run("focus.setMinutes", {{"value", ""}}).at("minutes").at("value"), json::value(45));
  EXPECT_EQ(run("focus.setMinutes", {{"value", "abc"}}).at("minutes").at("value"), json::value(30));
  EXPECT_EQ(run("focus.setBreakPlan", {{"work", "50"}, {"count", "x"}}).at("plan").at("count"), json::value(4));
  for (auto [name, args] : std::vector<std::pair<std::string, json::object>>{
           {"focus.stepMinutes", {{"delta", 3}}},
           {"focus.restart", {{"mode", "marathon"}}},
           {"focus.restart", {{"mode", "estimate"}}},  // no task with an estimate is shown
           {"focus.attach", {}},
       }) {
    try {
      run(name, args);
      ADD_FAILURE() << name << " accepted " << json::serialize(args);
    } catch (const VorselError& e) {
      EXPECT_EQ(e.code(), codes::kValidation) << name;
    }
  }
}

TEST_F(FocusSessionTest, TheMiniStateMovesWithTheTimersNotWithTheTicks) {
  const std::string a = taskWith("Эссе");
  onLoop([&] { focus->attach(a); });
  json::object first = view().at("mini").as_object();
  EXPECT_EQ(text(first, "title"), "Эссе");
  EXPECT_EQ(first.at("remainingMs"), json::value(30 * kMin));
  EXPECT_TRUE(first.at("running").as_bool());
  wait(5000);
  EXPECT_EQ(view().at("mini"), json::value(first)) << "ticks leave the mini state alone";
  onLoop([&] { focus->toggle(); });
  json::object paused = view().at("mini").as_object();
  EXPECT_FALSE(paused.at("running").as_bool());
  EXPECT_EQ(paused.at("elapsedMs"), json::value(5000));
  EXPECT_EQ(paused.at("at"), json::value(clock.nowMs()));
  // A renamed task is a new title.
  ASSERT_TRUE(onLoop([&] { return actions->update(a, json::object{{"title", "Эссе о Чехове"}}); }));
  EXPECT_EQ(text(view().at("mini").as_object(), "title"), "Эссе о Чехове");
  EXPECT_EQ(text(view(), "title"), "Эссе о Чехове");
  // Without a task, a timer that has run keeps a state; a fresh one has none.
  onLoop([&] { focus->detach(); });
  EXPECT_TRUE(view().at("mini").is_null());
  onLoop([&] { focus->toggle(); });
  wait(1000);
  EXPECT_EQ(text(view().at("mini").as_object(), "title"), "Таймер");
}

TEST_F(FocusSessionTest, AHiddenPageHearsNoTicksWhileTheTimerGoesOn) {
  const std::string a = taskWith("Черновик");
  onLoop([&] { focus->attach(a); });
  onLoop([&] { focus->setMinutes(1.0); });
  onLoop([&] { focus->setPageVisible(false); });
  views.clear();
  wait(30'000);
  EXPECT_TRUE(views.empty()) << "no clock to show";
  // Time up still comes, with its alert, its view and the recorded time.
  wait(30'100);
  EXPECT_EQ(alerts, std::vector<std::string>{"Время вышло | «Черновик» — сделайте перерыв или продолжайте"});
  ASSERT_EQ(views.size(), 1u);
  EXPECT_TRUE(views.back().at("timeUp").as_bool());
  EXPECT_EQ(focusMs(a), kMin);
  // A restart is pushed like any action; its clock then stays unheard until the page is back.
  onLoop([&] { focus->setMinutes(30.0); });
  EXPECT_EQ(text(views.back(), "clock"), "30:00");
  views.clear();
  wait(3000);
  EXPECT_TRUE(views.empty());
  onLoop([&] { focus->setPageVisible(true); });
  ASSERT_EQ(views.size(), 1u);
  EXPECT_EQ(text(views.back(), "clock"), "29:57");
  wait(2100);  // the wake-ups of the next two whole seconds, 5 ms after each
  EXPECT_EQ(views.size(), 3u) << "the clock ticks again";
}

TEST_F(FocusSessionTest, ThePickerListsTodayFirstThenByDateAndFilters) {
  const std::string later = add("Позже", dateIn(3));
  const std::string undated = add("Когда-нибудь");
  const std::string soon = add("Завтра", dateIn(1));
  const std::string overdue = add("Просрочено", dateIn(-2));
  const std::string today = add("Сегодня дело", dateIn(0));
  const std::string finished = add("Готово", dateIn(0));
  ASSERT_TRUE(onLoop([&] { return actions->complete(finished); }));
  defineFocusQueries(*live);

  json::value all = query("focus.candidates");
  EXPECT_EQ(titles(all.at("rows")), (std::vector<std::string>{"Просрочено", "Сегодня дело", "Завтра", "Позже", "Когда-нибудь"}));
  const json::array& rows = all.at("rows").as_array();
  EXPECT_EQ(rows[0].at("overdue"), json::value(true));
  EXPECT_EQ(rows[1].at("date"), json::value("Сегодня"));
  EXPECT_EQ(rows[2].at("date").as_string(), dateIn(1).substr(8, 2) + "." + dateIn(1).substr(5, 2));
  EXPECT_TRUE(rows[4].at("date").is_null());
  EXPECT_TRUE(all.at("empty").is_null());

  EXPECT_EQ(titles(query("focus.candidates", {{"query", "ДЕЛО"}, {"exclude", overdue}}).at("rows")),
            std::vector<std::string>{"Сегодня дело"});
  EXPECT_EQ(titles(query("focus.candidates", {{"exclude", today}}).at("rows")).size(), 4u);
  json::value none = query("focus.candidates", {{"query", "нет такого"}});
  EXPECT_EQ(none.at("empty"), json::value("Задач нет"));

  for (int i = 0; i < 70; ++i) add("Ещё " + std::to_string(i));
  EXPECT_EQ(query("focus.candidates").at("rows").as_array().size(), kFocusCandidateLimit);
  (void)later;
  (void)undated;
  (void)soon;
}

}  // namespace
}  // namespace vorsel

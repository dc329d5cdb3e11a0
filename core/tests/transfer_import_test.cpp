// Import through the engine calls and the task action set: what reading counts, what an import
// creates and where, how tags are matched, and what stays when a creation fails. Today is Monday
// 2026-09-14, 12:00 in Moscow.
#include "model/ids.h"
#include "store/ordering_keys.h"
#include "task_scenarios_support.h"
#include "transfer/transfer.h"
#include "transfer/transfer_calls.h"
#include "transfer_support.h"

#include <gtest/gtest.h>

namespace vorsel::testing {
namespace {

// Standard base64 with '=' padding, used to pass file bytes to transfer.read. For four input bytes
// the loop writes one group of four characters, then the tail writes two characters and '==' for
// the last byte.
std::string base64(std::string_view bytes) {
  static constexpr char kAlphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
  std::string out;
  std::size_t i = 0;
  // i + 2 < size holds only while three whole bytes remain, so the loop never reads past the end.
  for (; i + 2 < bytes.size(); i += 3) {
    const unsigned n = (static_cast<unsigned char>(bytes[i]) << 16) | (static_cast<unsigned char>(bytes[i + 1]) << 8) |
                       static_cast<unsigned char>(bytes[i + 2]);
    for (int s : {18, 12, 6, 0}) out += kAlphabet[(n >> s) & 63];
  }
  if (i < bytes.size()) {
    unsigned n = static_cast<unsigned char>(bytes[i]) << 16;
    if (i + 1 < bytes.size()) n |= static_cast<unsigned char>(bytes[i + 1]) << 8;
    out += kAlphabet[(n >> 18) & 63];
    out += kAlphabet[(n >> 12) & 63];
    // The third character exists only when two bytes remain; with one byte left, both last places
    // are padding.
    out += i + 1 < bytes.size() ? kAlphabet[(n >> 6) & 63] : '=';
    out += '=';
  }
  return out;
}

// Each test gets a session whose transfer calls are wired to its task actions, store, day clock
// and the Russian locale. The calls are kept by name in transfer, and every emitted event is
// appended to events in order.
class TransferImportTest : public SessionTest {
 protected:
  TransferImportTest() {
    TransferEnvironment env;
    // These lambdas dereference the session members when called, so the calls reach whatever
    // actions, replica and day hold at that moment.
    env.actions = [this]() -> TaskActions& { return *actions; };
    env.store = [this]() -> const EntityStore& { return replica->store(); };
    env.day = [this]() -> const DayClock& { return *day; };
    env.locale = [] { return Locale::Ru; };
    env.emit = [this](std::string_view event, const json::value& payload) { events.emplace_back(std::string(event), payload); };
    for (EngineCall& c : transferCalls(std::move(env))) transfer.emplace(c.name, std::move(c.run));
  }

  // Runs the named call on the session loop with the given arguments and returns its answer; an
  // error thrown by the call reaches the caller, which failure relies on.
  json::value run(const std::string& name, json::object args = {}) {
    auto it = transfer.find(name);
    if (it == transfer.end()) ADD_FAILURE() << "no engine call " << name;
    return onLoop([&] { return it->second(args); });
  }

  // Reads a file into the import `into` (a new one when empty); the call's answer.
  json::object readFile(std::string_view bytes, const std::string& name, const std::string& into = {}) {
    json::object args{{"name", name}, {"bytes", base64(bytes)}};
    // Without an import id the call starts a new import, and its answer carries the new id.
    if (!into.empty()) args["import"] = into;
    return run("transfer.read", args).as_object();
  }

  // The error a call fails with.
  VorselError failure(const std::string& name, json::object args) {
    // Returns the caught error so its code, message and details can be checked; a call that
    // succeeds fails the test and yields an empty error.
    try {
      run(name, std::move(args));
    } catch (const VorselError& e) {
      return e;
    }
    ADD_FAILURE() << name << " did not fail";
    return VorselError("", "");
  }

  // A missing tag shows as a placeholder in the outline instead of failing the lookup.
  std::string tagName(std::string_view id) const {
    Record tag = replica->store().get(EntityType::Tag, id);
    return tag ? std::string(textOr(*tag, "name")) : "<no tag " + std::string(id) + ">";
  }

  // The account as the lists show it: the inbox, then projects and their sections in manual order;
  // top-level tasks and their subtasks in manual order.
  std::string accountOutline() const {
    const EntityStore& store = replica->store();
    // Drops records that are not live and orders the rest by their manual sort key.
    auto sorted = [](std::vector<Record> records) {
      std::erase_if(records, [](const Record& r) { return !isLive(r); });
      std::sort(records.begin(), records.end(), [](const Record& a, const Record& b) { return compareByKey(a, b) < 0; });
      return records;
    };
    std::string out;
    auto taskLine = [&](const Record& t, int depth) {
      // Two spaces of indent for top-level tasks, four for subtasks.
      out += std::string(static_cast<std::size_t>(depth) * 2 + 2, ' ') + std::string(textOr(*t, "title"));
      // Markers follow the title in a fixed order: P and the priority when it is above 0, @ and
      // the due date, the due time, ~ and the recurrence rule with /mode unless the mode is
      // schedule, ! and the deadline, then # and each tag name.
      if (auto p = integerOf(*t, "priority"); p && *p > 0) out += " P" + std::to_string(*p);
      if (auto d = textOf(*t, "dueDate")) out += " @" + std::string(*d);
      if (auto d = textOf(*t, "dueTime")) out += " " + std::string(*d);
      if (auto r = textOf(*t, "recurrenceRule")) {
        out += " ~" + std::string(*r);
        if (textOr(*t, "recurrenceMode") != "schedule") out += "/" + std::string(textOr(*t, "recurrenceMode"));
      }
      if (auto d = textOf(*t, "deadlineDate")) out += " !" + std::string(*d);
      for (const json::value& id : t->at("tagIds").as_array()) out += " #" + tagName(std::string_view(id.as_string()));
      out += '\n';
    };
    auto tasks = [&](const std::vector<Record>& list) {
      for (const Record& t : sorted(list)) {
        taskLine(t, 0);
        for (const Record& sub : sorted(store.list(EntityType::Task, "parentId", textOr(*t, "id")))) taskLine(sub, 1);
      }
    };
    auto topLevel = [&](const std::optional<std::string>& projectId, const std::optional<std::string>& sectionId) {
      // A null projectId lists the inbox tasks.
      std::vector<Record> list = projectId ? store.list(EntityType::Task, "projectId", *projectId) : store.list(EntityType::Task, "projectId", nullptr);
      std::erase_if(list, [&](const Record& t) {
        // Keeps only the top-level tasks of the wanted section; an empty sectionId stands for
        // tasks outside any section.
        return !textOr(*t, "parentId").empty() || textOr(*t, "sectionId") != sectionId.value_or("");
      });
      return list;
    };
    out += "# inbox\n";
    tasks(topLevel(std::nullopt, std::nullopt));
    for (const Record& p : sorted(store.all(EntityType::Project))) {
      const std::string id(textOr(*p, "id"));
      out += "# " + std::string(textOr(*p, "name")) + "\n";
      tasks(topLevel(id, std::nullopt));
      for (const Record& s : sorted(store.list(EntityType::Section, "projectId", id))) {
        out += "## " + std::string(textOr(*s, "name")) + "\n";
        tasks(topLevel(id, std::string(textOr(*s, "id"))));
      }
    }
    return out;
  }

  // The transfer engine calls by name, filled in the constructor.
  std::map<std::string, std::function<json::value(const json::object&)>> transfer;
  // Every event the transfer calls emitted, with its payload, in order.
  std::vector<std::pair<std::string, json::value>> events;
};

// The second read joins the first import, and its answer counts both files together: 9 tasks, 3
// projects and 2 skipped rows.
TEST_F(TransferImportTest, CountsWhatTheFilesHoldAndCreatesItAfterTheLastTasks) {
  ParsedTask tagged;
  tagged.tags.push_back({"Дом", std::nullopt});
  add("Старая задача", std::nullopt, {}, tagged);
  // Taken after the old task is added, so its Дом tag is already in the count.
  const std::size_t tagsBefore = replica->store().all(EntityType::Tag).size();

  json::object first = readFile(fixture("todoist_sections.csv"), "Ремонт.csv");
  const std::string importId(first.at("import").as_string());
  json::object both = readFile(fixture("ticktick_lists.csv"), "backup.csv", importId);
  EXPECT_EQ(both.at("import").as_string(), importId);
  EXPECT_EQ(json::serialize(both.at("tasks")), "9");
  EXPECT_EQ(json::serialize(both.at("projects")), "3");
  EXPECT_EQ(json::serialize(both.at("skipped")), "2");
  // Reading creates nothing.
  EXPECT_EQ(replica->store().all(EntityType::Project).size(), 0u);
  EXPECT_EQ(replica->store().all(EntityType::Task).size(), 1u);

  json::value done = run("transfer.import", {{"import", importId}});
  EXPECT_EQ(done.at("count").as_int64(), 9);
  EXPECT_EQ(done.at("message").as_string(), "Импортировано 9 задач");
  // Imported tasks go after the existing ones and the existing Дом tag is reused. Two projects of
  // the same name stay apart, each with its own Кухня section.
  EXPECT_EQ(accountOutline(),
            "# inbox\n"
            "  Старая задача #Дом\n"
            "  Купить хлеб P1 #Дом #магазин\n"
            "  Позвонить маме P2\n"
            "# Ремонт\n"
            "  Купить краску\n"
            "## Кухня\n"
            "  Снять плитку P1\n"
            "    Вынести мусор\n"
            "  Повесить шкафы\n"
            "## Ванная\n"
            "  Заказать ванну\n"
            "# Ремонт\n"
            "## Кухня\n"
            "  Выбрать плитку P3 #ремонт #плитка\n"
            "# Работа\n"
            "  Отчёт\n");
  // Three new tags: магазин, ремонт and плитка.
  EXPECT_EQ(replica->store().all(EntityType::Tag).size(), tagsBefore + 3);
  // No undo step: Ctrl+Z finds nothing of the import.
  const std::size_t undoSteps = feedback->size();
  EXPECT_EQ(undoSteps, 1u);  // the task added above
  // The import is used up.
  EXPECT_EQ(failure("transfer.import", {{"import", importId}}).code(), codes::kNotFound);
}

// Dates, times, repeats and deadlines from the file land on the tasks; a task without a date gets
// no markers.
TEST_F(TransferImportTest, WritesDatesTimesRepeatsAndDeadlines) {
  const std::string dayTask = add("Уже на сегодня", "2026-09-14");
  json::object read = readFile(fixture("todoist_dates.csv"), "Home.csv");
  run("transfer.import", {{"import", read.at("import")}});
  const std::string outline = accountOutline();
  EXPECT_NE(outline.find("  Pay rent P2 @2026-10-01 !2026-10-05\n"), std::string::npos) << outline;
  EXPECT_NE(outline.find("  Call the bank P3 @2026-09-20 14:30\n"), std::string::npos) << outline;
  // This repeat is counted from completion, so its mode appears after the slash.
  EXPECT_NE(outline.find("  Water plants @2026-09-14 ~FREQ=WEEKLY;BYDAY=MO/after_completion\n"), std::string::npos) << outline;
  EXPECT_NE(outline.find("  Someday\n"), std::string::npos) << outline;

  // New dated tasks go to the top of their day, the later ones above the earlier.
  std::vector<std::pair<std::string, std::string>> today;
  // Collects today's tasks with their daySortKey to read their order in the day view.
  for (const Record& t : replica->store().all(EntityType::Task)) {
    if (textOr(*t, "dueDate") == "2026-09-14")
      today.emplace_back(std::string(textOr(*t, "daySortKey")), std::string(textOr(*t, "title")));
  }
  std::sort(today.begin(), today.end());
  std::vector<std::string> order;
  for (auto& [key, title] : today) order.push_back(title);
  // Уже на сегодня was added before the import, so it ends up last.
  EXPECT_EQ(order, (std::vector<std::string>{"Bills", "Stand-up", "Отчёт", "Water plants", "Уже на сегодня"}));
  (void)dayTask;
}

// Tag names from the file match existing and deleted tags whatever their case, and wide commas
// also separate tags.
TEST_F(TransferImportTest, MatchesTagsByNameCutsLongOnesAndKeepsTwenty) {
  const std::string seen = add("Метка была", std::nullopt, {}, [] {
    ParsedTask p;
    p.tags.push_back({"Старая", std::nullopt});
    return p;
  }());
  const std::string oldTag = tagId(kWorkspace, "Старая");
  // Deletes the tag so the import has to find it among deleted tags; the last check shows it live
  // again.
  onLoop([&] { return replica->mutate("tag.delete", json::object{{"id", oldTag}}); });

  std::string many;
  // Builds t1,t2,...,t22: 22 tags on one task, two over the limit.
  for (int i = 1; i <= 22; ++i) many += (i > 1 ? "," : "") + std::string("t") + std::to_string(i);
  const std::string longName(55, 'a');
  const std::string file = "\"List Name\",\"Title\",\"Tags\"\n"
                           "\"Inbox\",\"Первая\",\"Магазин, старая\"\n"
                           "\"Inbox\",\"Вторая\",\"магазин，МАГАЗИН\"\n"
                           "\"Inbox\",\"Длинная\",\"" + longName + "\"\n"
                           "\"Inbox\",\"Много\",\"" + many + "\"\n";
  json::object read = readFile(file, "backup.csv");
  run("transfer.import", {{"import", read.at("import")}});

  auto tagsOf = [&](const std::string& title) {
    std::vector<std::string> names;
    for (const Record& t : replica->store().all(EntityType::Task)) {
      if (textOr(*t, "title") != title) continue;
      for (const json::value& id : t->at("tagIds").as_array()) names.push_back(tagName(std::string_view(id.as_string())));
    }
    return names;
  };
  // старая in the file resolves to the deleted Старая and keeps the stored spelling.
  EXPECT_EQ(tagsOf("Первая"), (std::vector<std::string>{"Магазин", "Старая"}));
  // Three spellings of one name collapse into one tag.
  EXPECT_EQ(tagsOf("Вторая"), (std::vector<std::string>{"Магазин"}));
  // A 55-character name is cut to 50 characters.
  EXPECT_EQ(tagsOf("Длинная"), (std::vector<std::string>{std::string(50, 'a')}));
  EXPECT_EQ(tagsOf("Много").size(), 20u);
  // The first 20 tags in file order are kept, so t21 and t22 are dropped.
  EXPECT_EQ(tagsOf("Много").back(), "t20");
  EXPECT_TRUE(isLive(replica->store().get(EntityType::Tag, oldTag)));
  (void)seen;
}

// A tag name with a space fails tag.create on the second task. The import stops there, answers
// null and raises one danger toast with the call's error. The project and the first task stay, and
// nothing is added to undo.
TEST_F(TransferImportTest, AFailedCreationStopsTheImportAndKeepsWhatWasMade) {
  const std::string file = "\"List Name\",\"Title\",\"Tags\"\n"
                           "\"Работа\",\"Первая\",\"ок\"\n"
                           "\"Работа\",\"Вторая\",\"два слова\"\n"
                           "\"Работа\",\"Третья\",\"\"\n";
  json::object read = readFile(file, "backup.csv");
  EXPECT_EQ(read.at("tasks").as_int64(), 3);
  toasts.clear();
  EXPECT_TRUE(run("transfer.import", {{"import", read.at("import")}}).is_null());
  ASSERT_EQ(toasts.size(), 1u);
  EXPECT_TRUE(toasts.front().danger);
  EXPECT_EQ(toasts.front().message, "Invalid arguments for tag.create");
  EXPECT_EQ(accountOutline(), "# inbox\n# Работа\n  Первая #ок\n");
  EXPECT_EQ(feedback->size(), 0u);
}

// The file holds 8 tasks, but one is nested below a subtask, so only 7 are created and the outline
// shows two levels.
TEST_F(TransferImportTest, SubtasksOfSubtasksAreNotCreated) {
  json::object read = readFile(fixture("ticktick_checklists.csv"), "backup.csv");
  EXPECT_EQ(read.at("tasks").as_int64(), 8);
  json::value done = run("transfer.import", {{"import", read.at("import")}});
  EXPECT_EQ(done.at("count").as_int64(), 7);
  EXPECT_EQ(accountOutline(),
            "# inbox\n"
            "# Покупки\n"
            "  Список в магазин\n"
            "    Молоко\n"
            "    Сыр\n"
            "  Чемодан\n"
            "    Зарядка\n"
            "  Ремонт машины\n"
            "    Заменить масло\n");
}

// 250 task rows in a file named Много.csv: progress is emitted after each 100 tasks but not at the
// end, and every change is queued for the service.
TEST_F(TransferImportTest, ReportsProgressAndQueuesEveryChangeForTheService) {
  std::string file = "TYPE,CONTENT\n";
  for (int i = 1; i <= 250; ++i) file += "task,Задача " + std::to_string(i) + "\n";
  json::object read = readFile(file, "Много.csv");
  const std::size_t queued = replica->pendingCount();
  run("transfer.import", {{"import", read.at("import")}});
  std::vector<std::string> seen;
  for (const auto& [event, payload] : events) {
    EXPECT_EQ(event, "transfer.progress");
    EXPECT_EQ(payload.at("import"), read.at("import"));
    seen.push_back(json::serialize(payload.at("done")) + "/" + json::serialize(payload.at("total")));
  }
  EXPECT_EQ(seen, (std::vector<std::string>{"100/250", "200/250"}));
  EXPECT_EQ(replica->pendingCount(), queued + 251);  // the project and every task
}

TEST_F(TransferImportTest, UnreadableFilesEndTheImportWithTheOneMessage) {
  json::object good = readFile(fixture("todoist_subtasks.csv"), "Дела.csv");
  // An unreadable file added to an existing import fails with unknown_format and ends that import
  // too, so the earlier good read can no longer be imported.
  VorselError bad = failure("transfer.read", {{"name", "notes.txt"}, {"bytes", base64("Hello, world")}, {"import", good.at("import")}});
  EXPECT_EQ(bad.code(), codes::kValidation);
  EXPECT_EQ(bad.message(), "Не получилось прочитать файл. Нужен CSV из Todoist или TickTick либо Tasks.json из Google");
  ASSERT_EQ(bad.details().size(), 1u);
  EXPECT_EQ(bad.details().front().rule, "unknown_format");
  EXPECT_EQ(failure("transfer.import", {{"import", good.at("import")}}).code(), codes::kNotFound);
  // Bytes that are not base64 give the generic invalid-arguments message instead.
  EXPECT_EQ(failure("transfer.read", {{"name", "x.csv"}, {"bytes", "not base64!"}}).message(), "Invalid arguments for transfer.read");

  // A file of completed tasks only has nothing to import.
  json::object done = readFile("\"List Name\",\"Title\",\"Status\"\n\"Inbox\",\"Готово\",\"2\"\n", "backup.csv");
  // The completed row is counted as skipped, not as a task.
  EXPECT_EQ(done.at("tasks").as_int64(), 0);
  EXPECT_EQ(done.at("skipped").as_int64(), 1);
  EXPECT_EQ(failure("transfer.import", {{"import", done.at("import")}}).message(), "В файле нет открытых задач");

  // Cancelling drops what was read.
  json::object cancelled = readFile(fixture("todoist_subtasks.csv"), "Дела.csv");
  // Discarding creates nothing and drops the import, so a later import of the same id is not
  // found.
  run("transfer.discard", {{"import", cancelled.at("import")}});
  EXPECT_EQ(failure("transfer.import", {{"import", cancelled.at("import")}}).code(), codes::kNotFound);
  EXPECT_EQ(replica->store().all(EntityType::Task).size(), 0u);
}

}  // namespace
}  // namespace vorsel::testing

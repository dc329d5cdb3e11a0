// Random sequences of mutations with valid arguments (seeded, so a failure names its seed and step)
// keep every record well-formed and the account's invariants true after every step, whether a step
// succeeds or is refused.
#include "domain_mutations_support.h"

#include "model/ids.h"
#include "model/schemas.h"

#include <random>
#include <set>

namespace vorsel {
namespace {

using testing::uid;

// Each pool is a fixed id range, so random creations soon meet ids already taken and exercise the
// conflict path. The ranges do not overlap, so an id names one entity type.
constexpr int kProjects = 4;   // ids 1..4
constexpr int kSections = 5;   // ids 11..15
constexpr int kTasks = 30;     // ids 101..130
constexpr int kNotes = 6;      // ids 201..206
// Completion ids are issued from 1001 upwards (pre-increment in `complete`). Repeats are drawn
// from 1000 to the last one issued.
constexpr int kCompletions0 = 1000;

// Includes names that differ only by case or by a leading '#', to exercise how tag ids and names
// relate.
const char* const kTagNames[] = {"work", "Work", "дом", "#дом", "урок", "idea"};
// Mixes upper and lower case and several rule parts, so the generated rules cover more than one
// shape of rule.
const char* const kRules[] = {"FREQ=DAILY",       "freq=weekly;byday=mo,th", "FREQ=DAILY;COUNT=2",
                              "FREQ=MONTHLY;BYMONTHDAY=-1", "FREQ=DAILY;UNTIL=20240310", "FREQ=DAILY;X-PAUSE=20240305",
                              "FREQ=WEEKLY;INTERVAL=2"};
// Padded titles and titles with a tab or newline make every generated create and rename go through
// text normalisation.
const char* const kTitles[] = {"Позвонить", "  два  слова ", "x", "\tс табом\n"};

// Produces one random mutation per call. It reads the store only to bias ids towards existing and
// deleted records, and never writes to it.
class Generator {
 public:
  // Holds a reference to the store, so the store must outlive the generator. The seed alone fixes
  // the whole sequence for a given run of store states.
  Generator(unsigned seed, const EntityStore& store) : rng_(seed), store_(store) {}

  // A mutation name and arguments its schema accepts.
  std::pair<std::string, json::object> next(const std::string& today) {
    // Weights favour the task tree, where the interesting rules are.
    static constexpr int kWeights[] = {2, 1, 1, 1, 1, 1, 2, 1, 1, 1, 2, 1, 1, 8, 3, 6, 4, 2, 2, 3, 3, 2, 1, 2, 3, 1, 1};
    // One weight per case, 27 in all for indices 0 to 26; index 26 is handled by `default`. A new
    // case needs a new weight here, or it is never chosen. task.create (index 13, weight 8) and
    // task.move (index 15, weight 6) dominate.
    std::discrete_distribution<int> which(std::begin(kWeights), std::end(kWeights));
    switch (which(rng_)) {
      case 0: return {"project.create", projectCreate()};
      case 1: return {"project.update", {{"id", project()}, {"patch", projectPatch()}}};
      case 2: return {"project.archive", {{"id", project()}}};
      case 3: return {"project.unarchive", {{"id", project()}}};
      case 4: return {"project.delete", {{"id", project()}}};
      case 5: return {"project.restore", {{"id", deleted(EntityType::Project, [&] { return project(); })}}};
      case 6: return {"section.create", {{"id", fresh(11, kSections)}, {"projectId", project()}, {"name", title()}, {"sortKey", key()}}};
      case 7: return {"section.update", {{"id", section()}, {"patch", {{"name", title()}, {"description", " d "}}}}};
      case 8: return {"section.delete", {{"id", section()}}};
      case 9: return {"section.restore", {{"id", section()}}};
      case 10: {
        std::string name = kTagNames[pick(std::size(kTagNames))];
        // With 10% chance the id comes from a different random name than the one sent, so an id
        // and a name may disagree.
        std::string id = tagId(testing::kWorkspace, chance(0.9) ? name : kTagNames[pick(std::size(kTagNames))]);
        // The '#' is stripped from the name only after the id was derived from the unstripped
        // name.
        if (name.front() == '#') name.erase(0, 1);
        return {"tag.create", {{"id", id}, {"name", name}, {"sortKey", key()}}};
      }
      case 11: return {"tag.update", {{"id", tag()}, {"patch", {{"color", "iris"}}}}};
      case 12: return {"tag.delete", {{"id", tag()}}};
      case 13: return {"task.create", taskCreate()};
      case 14: return {"task.update", {{"id", task()}, {"patch", taskPatch()}}};
      case 15: return {"task.move", placementArgs({{"id", task()}, {"sortKey", key()}})};
      case 16: return {"task.complete", complete(today)};
      case 17: return {"task.undoComplete", undoComplete()};
      case 18: return {"task.reopen", {{"id", task()}}};
      case 19: return {"task.delete", {{"id", task()}}};
      case 20: return {"task.restore", {{"id", deleted(EntityType::Task, [&] { return task(); })}}};
      case 21: return {"task.addTag", {{"id", task()}, {"tagId", tag()}}};
      case 22: return {"task.removeTag", {{"id", task()}, {"tagId", tag()}}};
      case 23: {
        json::object a{{"id", fresh(201, kNotes)}, {"sortKey", key()}, {"title", " n "}};
        // Space is omitted half the time; otherwise it is cloud or vault, which are the spaces
        // where links are allowed by the cloud rule in brokenRules.
        if (chance(0.5)) a["space"] = chance(0.5) ? "cloud" : "vault";
        if (chance(0.3)) a["projectId"] = project();
        return {"note.create", a};
      }
      case 24: return {"note.update", {{"id", note()}, {"patch", notePatch()}}};
      case 25: return {"note.delete", {{"id", note()}}};
      default: return {"note.restore", {{"id", note()}}};
    }
  }

 private:
  // Uniform over 0 to n-1. Every caller passes n of at least 1, which matters because n - 1 on an
  // unsigned zero would wrap.
  std::size_t pick(std::size_t n) { return std::uniform_int_distribution<std::size_t>(0, n - 1)(rng_); }
  bool chance(double p) { return std::bernoulli_distribution(p)(rng_); }

  // An id of the pool, most often one that is already stored (so that references and trees grow).
  std::string existingOr(EntityType type, int first, int count) {
    // Stored records include deleted ones, so this also produces mutations aimed at the trash,
    // which are expected to be refused or handled.
    if (chance(0.8)) {
      std::vector<Record> stored = store_.all(type);
      if (!stored.empty()) return std::string(textOr(*stored[pick(stored.size())], "id"));
    }
    // Otherwise it picks a pool id that may not exist yet, exercising the not-found paths.
    return uid(first + static_cast<int>(pick(count)));
  }
  // Any id of the pool: creations succeed until the pool fills up, then meet their conflicts.
  std::string fresh(int first, int count) { return uid(first + static_cast<int>(pick(count))); }
  // Restores mostly pick something in the trash, else `otherwise()`.
  template <class F>
  std::string deleted(EntityType type, F otherwise) {
    // Collects ids of records that are stored but not live.
    std::vector<std::string> trash;
    for (const Record& r : store_.all(type))
      if (!isLive(r)) trash.emplace_back(textOr(*r, "id"));
    // Chosen only with 80% chance even when the trash is non-empty, so restores of live or missing
    // records still happen.
    if (!trash.empty() && chance(0.8)) return trash[pick(trash.size())];
    return otherwise();
  }
  std::string project() { return existingOr(EntityType::Project, 1, kProjects); }
  std::string section() { return existingOr(EntityType::Section, 11, kSections); }
  std::string task() { return existingOr(EntityType::Task, 101, kTasks); }
  std::string note() { return existingOr(EntityType::Note, 201, kNotes); }
  // Tag ids derive from the six names in the same workspace, so at most six distinct tag ids ever
  // appear.
  std::string tag() { return tagId(testing::kWorkspace, kTagNames[pick(std::size(kTagNames))]); }
  std::string title() { return kTitles[pick(std::size(kTitles))]; }
  std::string key() { return "k" + std::to_string(pick(100)); }
  json::value nullOr(std::string id, double p = 0.7) { return chance(p) ? json::value(id) : json::value(nullptr); }
  // Builds "2024-03-0" or "2024-03-1" followed by a digit from 1 to 9, giving days 01 to 09 or 11
  // to 19. All of them are valid March dates, and "0" is chosen a third of the time.
  std::string date() { return "2024-03-" + std::string(pick(3) == 0 ? "0" : "1") + std::to_string(pick(9) + 1); }

  json::object projectCreate() {
    json::object a{{"id", fresh(1, kProjects)}, {"name", title()}, {"sortKey", key()}};
    if (chance(0.3)) a["kind"] = "area";
    if (chance(0.4)) a["parentId"] = project();
    return a;
  }
  json::object projectPatch() {
    json::object p;
    if (chance(0.5)) p["name"] = title();
    if (chance(0.4)) p["parentId"] = nullOr(project());
    if (p.empty() || chance(0.3)) p["status"] = chance(0.5) ? "paused" : "active";
    return p;
  }
  json::object placementArgs(json::object a) {
    // All three placement keys are always set because task.move requires each of them, even when
    // null.
    a["projectId"] = nullOr(project());
    a["sectionId"] = nullOr(section(), 0.5);
    a["parentId"] = nullOr(task(), 0.6);
    return a;
  }
  json::object taskCreate() {
    json::object a = placementArgs({{"id", fresh(101, kTasks)}, {"title", title()}, {"sortKey", key()}});
    if (chance(0.6)) a["dueDate"] = date();
    if (chance(0.4)) a["dueTime"] = "09:30";
    if (chance(0.3)) a["dueTz"] = "Europe/Moscow";
    if (chance(0.4)) a["recurrenceRule"] = kRules[pick(std::size(kRules))];
    if (chance(0.2)) a["recurrenceMode"] = "after_completion";
    // The repeated {minutes:10} exercises reminder deduplication on create.
    if (chance(0.3)) a["reminders"] = json::array{{{"minutes", 10}}, {{"days", 1}, {"time", "20:00"}}, {{"minutes", 10}}};
    // Three independent picks from six ids often repeat, exercising tag deduplication.
    if (chance(0.3)) a["tagIds"] = json::array{tag(), tag(), tag()};
    return a;
  }
  json::object taskPatch() {
    json::object p;
    if (chance(0.3)) p["title"] = title();
    if (chance(0.3)) p["status"] = chance(0.5) ? "in_progress" : "open";
    if (chance(0.3)) p["dueDate"] = nullOr(date());
    if (chance(0.3)) p["dueTime"] = nullOr("18:00");
    if (chance(0.2)) p["dueTz"] = nullOr("Europe/Moscow");
    if (chance(0.2)) p["recurrenceRule"] = nullOr(kRules[pick(std::size(kRules))]);
    if (chance(0.2)) p["blockedBy"] = json::array{task(), task()};
    if (chance(0.2)) p["assigneeIds"] = json::array{uid(7), uid(8), uid(7)};
    if (chance(0.1)) p["assigneeId"] = nullOr(uid(9));
    // Guarantees a non-empty patch, since an empty one is refused as "empty_patch" and would fail
    // the validation step.
    if (p.empty()) p["priority"] = static_cast<std::int64_t>(pick(4));
    return p;
  }
  json::object complete(const std::string& today) {
    std::string id = task();
    json::value occurrence = nullptr;
    // Defaults the occurrence to the task's current due date, which may be null, when the task is
    // stored.
    if (Record t = store_.get(EntityType::Task, id)) occurrence = t->at("dueDate");
    if (chance(0.2)) occurrence = nullOr(date());
    // 85% of completions get a new id; the rest reuse one from 1000 to the latest issued, to
    // provoke duplicate completion ids.
    int completion = chance(0.85) ? ++completions_ : kCompletions0 + static_cast<int>(pick(completions_ - kCompletions0 + 1));
    return {{"id", id}, {"completionId", uid(completion)}, {"occurrenceDate", occurrence}, {"completedOn", today}};
  }
  json::object undoComplete() {
    std::string id = task();
    json::object a{{"id", id},
                   {"completionId", uid(kCompletions0 + static_cast<int>(pick(completions_ - kCompletions0 + 1)))},
                   {"previousDueDate", nullOr(date())},
                   {"previousStatus", chance(0.5) ? "open" : "in_progress"},
                   {"completedAt", nullptr}};
    // For a stored task, completedAt matches the record. The completion id may be replaced by one
    // of the task's recorded completions, each of which replaces the previous choice with 50%
    // chance.
    if (Record t = store_.get(EntityType::Task, id)) {
      a["completedAt"] = t->at("completedAt");
      for (const Record& c : store_.list(EntityType::TaskCompletion, "taskId", FieldValue(std::string_view(id))))
        if (chance(0.5)) a["completionId"] = c->at("id");
    }
    // Random tasks that may be unrelated to the task being undone, or missing.
    if (chance(0.5)) a["doneSubtasks"] = json::array{task(), task()};
    return a;
  }
  json::object notePatch() {
    json::object p;
    if (chance(0.3)) p["linkedTo"] = nullOr(note());
    if (chance(0.3)) p["linkedIds"] = json::array{note(), note(), note()};
    if (chance(0.3)) p["space"] = std::array{"list", "cloud", "vault"}[pick(3)];
    if (chance(0.3)) p["inCloud"] = chance(0.5);
    if (chance(0.2)) p["projectId"] = nullOr(project(), 0.5);
    // Fallback so the patch is never empty.
    if (p.empty()) p["cloudX"] = static_cast<std::int64_t>(pick(1000));
    return p;
  }

  // Seeded in the constructor, so a failing seed reproduces the same sequence.
  std::mt19937 rng_;
  const EntityStore& store_;
  // The last completion id issued; it only grows.
  int completions_ = kCompletions0;
};

// Every way the store breaks a rule the mutations keep; empty when all hold. The records a step
// wrote (`written`) are checked against the record schema; the rules between records are checked
// across the whole store.
std::vector<std::string> brokenRules(const EntityStore& store, const std::vector<Change>& written) {
  // The checks against the written records come first. The checks across the whole store then run
  // even when the step was refused.
  std::vector<std::string> out;
  auto report = [&](const json::object& r, const std::string& what) { out.push_back(what + ": " + json::serialize(r)); };
  for (const Change& c : written) {
    // A change without an entity is a removal, which mutations must never make; records are only
    // ever marked deleted.
    if (!c.entity) {
      out.push_back("a record was removed: " + c.id);
      continue;
    }
    for (const auto& d : checkRecord(c.type, *c.entity)) report(*c.entity, "schema " + d.path + " " + d.rule);
    for (const auto& d : checkInvariants(c.type, *c.entity)) report(*c.entity, "invariant " + d.path + " " + d.rule);
  }
  for (const Record& t : store.all(EntityType::Task)) {
    if (!isLive(t)) continue;
    // Walks up the parent chain of each live task, counting levels.
    int depth = 0;
    Record at = t;
    while (auto parentId = textOf(*at, "parentId")) {
      Record parent = store.get(EntityType::Task, *parentId);
      if (!isLive(parent)) {
        report(*at, "a live task under a missing or deleted parent");
        break;
      }
      // On the first step only, where `at` is still the task itself, placement is compared with
      // the immediate parent. Checking the parent alone is enough, because every live subtask is
      // checked the same way.
      if (at == t && (textOf(*parent, "projectId") != textOf(*t, "projectId") ||
                      textOf(*parent, "sectionId") != textOf(*t, "sectionId")))
        report(*t, "a subtask outside its parent's project or section");
      // Stops at a fourth level. This also ends the walk if the parent links ever form a cycle.
      if (++depth > 3) {
        report(*t, "deeper than three levels");
        break;
      }
      at = parent;
    }
    // A live task's project must be stored, live and not an area.
    if (auto projectId = textOf(*t, "projectId")) {
      Record project = store.get(EntityType::Project, *projectId);
      if (!isLive(project)) report(*t, "a live task in a missing or deleted project");
      else if (textOr(*project, "kind") == "area") report(*t, "a task in an area");
    }
    // A section must be live and belong to the same project as the task. A section with no project
    // on the task fails this too.
    if (auto sectionId = textOf(*t, "sectionId")) {
      Record section = store.get(EntityType::Section, *sectionId);
      if (!isLive(section) || textOf(*section, "projectId") != textOf(*t, "projectId"))
        report(*t, "a section that is not a live section of the task's project");
    }
  }
  // Every section, deleted or not, must point at a stored project that is not an area; the project
  // may itself be deleted.
  for (const Record& s : store.all(EntityType::Section)) {
    Record project = store.get(EntityType::Project, textOr(*s, "projectId"));
    if (!project || textOr(*project, "kind") == "area") report(*s, "a section outside a project");
  }
  for (const Record& n : store.all(EntityType::Note)) {
    const json::array& links = n->at("linkedIds").as_array();
    std::set<std::string> seen;
    // A link is reported if it repeats an earlier one or points at the note itself.
    for (const auto& l : links)
      if (!seen.insert(std::string(l.as_string())).second || l.as_string() == textOr(*n, "id"))
        report(*n, "a repeated or self link");
    // linkedTo must equal the first entry of linkedIds, or be null when there are none.
    if (n->at("linkedTo") != (links.empty() ? json::value(nullptr) : links.front())) report(*n, "linkedTo is not the first link");
    // A note is shown in the cloud when its space is "cloud" or inCloud is true; only then may it
    // have links.
    const bool shown = textOr(*n, "space") == "cloud" || n->at("inCloud") == json::value(true);
    if (!shown && !links.empty()) report(*n, "links off the cloud");
  }
  return out;
}

TEST(TaskMutationsProperty, RandomSequencesKeepEveryRecordValid) {
  auto registry = domainMutations();
  constexpr int kSeeds = 40;
  constexpr int kSteps = 600;
  // Counts steps whose handler succeeded. The final check requires more than 40 × 600 / 3 = 8000
  // of the 24000 steps to apply.
  std::size_t applied = 0;
  for (unsigned seed = 1; seed <= kSeeds; ++seed) {
    // Each seed starts from an empty store, so seeds are independent.
    EntityStore store;
    Generator generator(seed, store);
    std::int64_t nowMs = 1709280000000;  // 2024-03-01T08:00:00.000Z
    std::map<std::string, std::size_t> keys;
    for (int step = 0; step < kSteps; ++step) {
      // Over 600 steps the clock advances 25 days, so `today` runs from 2024-03-01 into late
      // March.
      nowMs += 3'600'000;  // an hour a step: dates roll over as the sequence goes on
      const std::string now = formatTimestamp(nowMs);
      // `today` is the date part of the timestamp, its first 10 characters.
      auto [name, args] = generator.next(now.substr(0, 10));
      const std::string where = "seed " + std::to_string(seed) + " step " + std::to_string(step) + " " + name +
                                " " + json::serialize(args);
      json::object validated;
      try {
        // The generator promises schema-valid arguments, so a refusal at validation is a generator
        // bug and stops the test.
        validated = registry->validate(name, args);
      } catch (const VorselError& e) {
        // FAIL ends the whole test body, not just this step.
        FAIL() << where << ": generated arguments were refused: " << json::serialize(e.toJson());
      }
      MutationContext context;
      context.userId = testing::kUser;
      context.workspaceId = testing::kWorkspace;
      context.now = now;
      // Writes go into the overlay and reach the store only on commit. A refused step therefore
      // leaves the store untouched and `written` empty.
      WriteOverlay overlay(store);
      std::vector<Change> written;
      try {
        registry->find(name)->handler(overlay, validated, context);
        overlay.commit();
        // Changes are read after commit, so brokenRules sees exactly what reached the store.
        written = overlay.changes();
        ++applied;
      } catch (const VorselError&) {
        // Refused (not found, conflict, area, cycle, tag limit…): the overlay is dropped.
      }
      for (const auto& problem : brokenRules(store, written)) ADD_FAILURE() << where << ": " << problem;
      // The record count of each type may only grow, because nothing is ever removed. The map
      // remembers each count between steps.
      for (EntityType type : kEntityTypes) {
        std::size_t& count = keys[std::string(entityTypeName(type))];
        ASSERT_GE(store.size(type), count) << where << ": a record was removed";
        count = store.size(type);
      }
      // Ends the whole test at the first failing step, so the report names only the first seed and
      // step that broke a rule.
      if (::testing::Test::HasFailure()) return;
    }
  }
  // The sequences do real work rather than bouncing off refusals.
  EXPECT_GT(applied, kSeeds * kSteps / 3u);
}

}  // namespace
}  // namespace vorsel

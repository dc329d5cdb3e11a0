// A signed-in session with its notes side: the session of the task pages (replica, undo stack, live
// queries) plus the notes session with a vault service the test answers by hand and timers on a
// manual clock.
#pragma once

#include "cloud/cloud.h"
#include "notes/notes.h"
#include "sync/transport.h"
#include "task_scenarios_support.h"

#include <deque>

namespace vorsel::testing {

// The vault's service calls, answered by the test: each call waits until `answer` is given.
class FakeVaultService final : public VaultService {
 public:
  struct Call {
    std::string name;  // "status", "setSecret", "unlock"
    std::string pin;
    std::optional<std::string> password;
  };

  void status(StatusDone done) override {
    calls.push_back({"status", "", std::nullopt});
    pending.push_back([done](std::string rule, bool hasPin) {
      done(rule.empty() ? std::optional<bool>(hasPin) : std::nullopt, std::move(rule));
    });
  }
  void setSecret(std::string pin, std::optional<std::string> password, Done done) override {
    calls.push_back({"setSecret", std::move(pin), std::move(password)});
    pending.push_back([done](std::string rule, bool) { done(std::move(rule)); });
  }
  void unlock(std::string pin, Done done) override {
    calls.push_back({"unlock", std::move(pin), std::nullopt});
    pending.push_back([done](std::string rule, bool) { done(std::move(rule)); });
  }

  // Answers the oldest waiting call: success (an empty rule) or the rule; `hasPin` for a status.
  void answer(std::string rule = {}, bool hasPin = true) {
    ASSERT_FALSE(pending.empty()) << "no call is waiting";
    auto next = std::move(pending.front());
    pending.pop_front();
    next(std::move(rule), hasPin);
  }

  std::vector<Call> calls;
  std::deque<std::function<void(std::string, bool)>> pending;
};

class NotesTest : public SessionTest {
 protected:
  explicit NotesTest(std::string now = "2026-09-14T09:00:00.000Z") : SessionTest(std::move(now)), scheduler(clock) {
    auto service = std::make_unique<FakeVaultService>();
    vault = service.get();
    NotesSessionOptions o;
    o.replica = replica.get();
    o.feedback = feedback.get();
    o.locale = [] { return Locale::Ru; };
    o.keys = keys.get();
    o.scheduler = &scheduler;
    o.clock = &clock;
    o.vault = std::move(service);
    notes = std::make_unique<NotesSession>(std::move(o));
    notes->define(*live);
    for (EngineCall& c : noteCalls([this]() -> NotesSession& { return *notes; })) {
      const std::string name = c.name;
      EXPECT_TRUE(calls.emplace(name, std::move(c.run)).second) << "engine call named twice: " << name;
    }
    for (EngineCall& c : cloudCalls([this]() -> NotesSession& { return *notes; }, [this] { return prefs.get(); })) {
      calls.emplace(c.name, std::move(c.run));
    }
  }

  ~NotesTest() override { notes.reset(); }

  NoteActions& noteActions() { return notes->actions(); }

  // A note made as the page makes one.
  std::string note(std::string title, std::string body = "", NoteDraft draft = {}) {
    draft.title = std::move(title);
    draft.body = std::move(body);
    auto id = onLoop([&] { return noteActions().create(draft); });
    EXPECT_TRUE(id.has_value()) << (toasts.empty() ? "" : toasts.back().message);
    return id.value_or("");
  }

  Record noteRecord(const std::string& id) const { return replica->store().get(EntityType::Note, id); }
  std::string noteField(const std::string& id, std::string_view key) const {
    Record r = noteRecord(id);
    if (!r) return "<no note>";
    const json::value* v = r->if_contains(key);
    if (v == nullptr) return "<absent>";
    return v->is_string() ? std::string(v->get_string()) : json::serialize(*v);
  }

  // Moves the clock on by `ms` and runs the timers that fall due.
  void advance(std::int64_t ms) {
    onLoop([&] { scheduler.advance(ms); });
  }

  ManualScheduler scheduler;
  FakeVaultService* vault = nullptr;
  std::unique_ptr<NotesSession> notes;
};

// The ids of rows or items.
inline std::vector<std::string> ids(const json::value& rows) {
  std::vector<std::string> out;
  for (const json::value& row : rows.as_array()) out.emplace_back(row.at("id").as_string());
  return out;
}

}  // namespace vorsel::testing

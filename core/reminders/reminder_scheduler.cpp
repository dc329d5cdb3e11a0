// The index of fire moments and the scheduler that checks it every 15 seconds.
#include "reminders/reminders.h"

#include "clock/day_clock.h"
#include "reminders/detail/reminder_instants.h"
#include "store/entity_store.h"
#include "sync/transport.h"

#include <algorithm>
#include <limits>
#include <stdexcept>

namespace vorsel {

// ---- ReminderIndex ----

ReminderIndex::ReminderIndex(const EntityStore& store, std::string userId) : store_(store), userId_(std::move(userId)) {}

void ReminderIndex::unindex(const std::string& id, Entry& entry) {
  for (std::int64_t at : entry.instants) byInstant_.erase({at, id});
  entry.instants.clear();
}

void ReminderIndex::index(const std::string& id, Entry& entry, const Record& task) {
  unindex(id, entry);
  entry.task = task;
  if (!task || !remindsUser(*task, userId_)) return;
  entry.instants = detail::reminderInstants(*task, zone_);
  for (std::int64_t at : entry.instants) byInstant_.emplace(at, id);
}

void ReminderIndex::refresh(std::string_view zone) {
  const std::uint64_t version = store_.getTypeVersion(EntityType::Task);
  const bool zoneMoved = zone != zone_;
  if (!zoneMoved && version_ == version) return;
  version_ = version;
  if (zoneMoved) {
    zone_ = std::string(zone);
    tasks_.clear();
    byInstant_.clear();
    order_.clear();
  }
  // Records are immutable: an unchanged pointer is an unchanged task. Positions that differ from
  // the last walk hold the changed, added or moved records; the ids that were there before and
  // are no longer anywhere among them are gone.
  std::vector<Record> order;
  order.reserve(store_.size(EntityType::Task));
  std::vector<Record> before;
  std::unordered_map<std::string_view, Record> now;
  store_.forEach(EntityType::Task, [&](const Record& task) {
    const std::size_t at = order.size();
    order.push_back(task);
    if (at < order_.size() && order_[at] == task) return;
    if (at < order_.size() && order_[at]) before.push_back(order_[at]);
    if (task) {
      if (auto id = textOf(*task, "id")) now.emplace(*id, task);
    }
  });
  for (std::size_t at = order.size(); at < order_.size(); ++at) {
    if (order_[at]) before.push_back(order_[at]);
  }
  for (const Record& old : before) {
    auto id = textOf(*old, "id");
    if (!id || now.contains(*id)) continue;
    if (auto it = tasks_.find(*id); it != tasks_.end()) {
      unindex(it->first, it->second);
      tasks_.erase(it);
    }
  }
  for (const auto& [id, task] : now) {
    auto it = tasks_.find(id);
    if (it == tasks_.end()) it = tasks_.try_emplace(std::string(id)).first;
    if (it->second.task != task) index(it->first, it->second, task);
  }
  order_ = std::move(order);
}

std::vector<DueReminder> ReminderIndex::due(std::int64_t from, std::int64_t to) const {
  std::vector<DueReminder> out;
  if (to <= from || from == std::numeric_limits<std::int64_t>::max()) return out;
  for (auto it = byInstant_.lower_bound({from + 1, std::string()}); it != byInstant_.end() && it->first <= to; ++it) {
    auto task = tasks_.find(it->second);
    if (task == tasks_.end()) continue;
    out.push_back(detail::dueReminderOf(it->second, *task->second.task, it->first, zone_));
  }
  return out;  // the set already orders by instant, then id
}

// ---- ReminderScheduler ----

ReminderScheduler::ReminderScheduler(ReminderSchedulerOptions options)
    : options_(std::move(options)),
      index_(*options_.store, options_.userId),
      alive_(std::make_shared<bool>(true)) {
  if (!options_.store || !options_.clock || !options_.scheduler || !options_.notifier || !options_.settings) {
    throw std::invalid_argument("the reminder scheduler needs a store, a clock, a scheduler, a notifier and settings");
  }
  timer_ = options_.scheduler->makeTimer();
  settingsChanged();
}

ReminderScheduler::~ReminderScheduler() { *alive_ = false; }

void ReminderScheduler::settingsChanged() {
  const bool on = options_.settings().on;
  if (on == running_) return;
  running_ = on;
  shown_.clear();
  if (!on) {
    timer_->cancel();
    return;
  }
  last_ = options_.clock->nowMs();
  lastMonotonic_ = options_.monotonic ? std::optional(options_.monotonic->nowMs()) : std::nullopt;
  arm();
}

void ReminderScheduler::arm() {
  std::weak_ptr<bool> alive = alive_;
  timer_->start(kCheckMs, [this, alive] {
    if (auto a = alive.lock(); !a || !*a) return;
    check();
    if (running_) arm();
  });
}

void ReminderScheduler::check() {
  if (!running_) return;
  const std::int64_t now = options_.clock->nowMs();
  if (options_.monotonic) {
    // The check timer runs on elapsed time, which stands still while the computer sleeps; the wall
    // clock does not.
    const std::int64_t mono = options_.monotonic->nowMs();
    const bool slept = lastMonotonic_ && (now - last_) - (mono - *lastMonotonic_) > kCheckMs;
    lastMonotonic_ = mono;
    if (slept && options_.woke) options_.woke();
  }
  const std::int64_t from = std::max(last_, now - kCatchUpMs);
  last_ = now;
  const std::string zone = options_.zone ? options_.zone() : std::string("UTC");
  index_.refresh(zone);
  std::vector<DueReminder> due = index_.due(from, now);
  if (due.empty()) return;

  const ReminderSettings settings = options_.settings();
  const bool ownSound = usesOwnReminderSound(settings);
  const Locale locale = options_.locale ? options_.locale() : Locale::Ru;
  std::vector<ReminderNotice> notices;
  for (const DueReminder& r : due) {
    if (!shown_.emplace(r.at, r.taskId).second) continue;
    notices.push_back({r.taskId, r.title, reminderBody(locale, r, localDateAt(r.at, zone)), !ownSound});
  }
  // What fell more than a day back can no longer be in a window unless the clock is set back that
  // far; the set stays small over a long run.
  shown_.erase(shown_.begin(), shown_.lower_bound({now - 86'400'000, std::string()}));
  if (notices.empty()) return;

  std::weak_ptr<bool> alive = alive_;
  std::string sound = settings.sound;
  options_.notifier->deliver(std::move(notices), [this, alive, ownSound, sound](bool shown) {
    if (auto a = alive.lock(); !a || !*a) return;
    if (shown && ownSound && running_ && options_.playSound) options_.playSound(sound);
  });
}

}  // namespace vorsel

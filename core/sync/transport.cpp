/*
 * Platform pieces the sync code runs on: case-insensitive header lookup, real timers on an asio
 * steady_timer, test timers fired by ManualScheduler::advance, and the default random source for
 * back-off. AsioTimer shares a small State with its outstanding wait so that a late completion can
 * tell whether it is still wanted. ManualTimer keeps its due time in its scheduler's `active_`
 * map, and the scheduler runs entries by due time, then start order.
 */
#include "sync/transport.h"

#include "model/ids.h"

#include <boost/asio/steady_timer.hpp>

#include <algorithm>
#include <cctype>

namespace vorsel {

namespace asio = boost::asio;

namespace {

bool equalsIgnoringCase(std::string_view a, std::string_view b) {
  // The four-iterator std::equal also requires equal lengths; the unsigned char cast keeps tolower
  // defined for bytes above 127.
  return std::equal(a.begin(), a.end(), b.begin(), b.end(), [](char x, char y) {
    return std::tolower(static_cast<unsigned char>(x)) == std::tolower(static_cast<unsigned char>(y));
  });
}

class AsioTimer final : public Timer {
 public:
  explicit AsioTimer(asio::io_context& loop) : timer_(loop), state_(std::make_shared<State>()) {}
  ~AsioTimer() override { cancel(); }

  void start(std::int64_t delayMs, std::function<void()> task) override {
    cancel();
    // A generation number tells a wait that was cancelled after it completed from the current one.
    std::uint64_t generation = ++state_->generation;
    state_->pending = true;
    timer_.expires_after(std::chrono::milliseconds(std::max<std::int64_t>(0, delayMs)));
    // The handler holds its own share of State, so it can run after the AsioTimer is destroyed; an
    // aborted wait arrives with an error code and is dropped.
    timer_.async_wait([state = state_, generation, task = std::move(task)](const boost::system::error_code& ec) {
      if (ec || state->generation != generation) return;
      // Cleared before the task runs, so a task that restarts this timer leaves it pending.
      state->pending = false;
      task();
    });
  }
  void cancel() override {
    ++state_->generation;
    state_->pending = false;
    timer_.cancel();
  }
  bool pending() const override { return state_->pending; }

 private:
  struct State {
    std::uint64_t generation = 0;
    bool pending = false;
  };
  asio::steady_timer timer_;
  std::shared_ptr<State> state_;
};

}  // namespace

const std::string* HttpResponse::header(std::string_view name) const {
  for (const auto& [key, value] : headers)
    if (equalsIgnoringCase(key, name)) return &value;
  return nullptr;
}

std::unique_ptr<Timer> AsioScheduler::makeTimer() { return std::make_unique<AsioTimer>(loop_); }

// ---- ManualScheduler --------------------------------------------------------------------------

class ManualScheduler::ManualTimer final : public Timer {
 public:
  // Registering lets the scheduler's destructor null `owner_`; after that, start does nothing and
  // cancel only drops the task.
  explicit ManualTimer(ManualScheduler* owner) : owner_(owner) { owner_->timers_.insert(this); }
  ~ManualTimer() override {
    cancel();
    if (owner_) owner_->timers_.erase(this);
  }

  void start(std::int64_t delayMs, std::function<void()> task) override {
    if (!owner_) return;
    task_ = std::move(task);
    // A restart replaces the entry and takes a fresh order number, so the restarted timer sorts
    // after others due at the same time.
    owner_->active_[this] = {owner_->clock_.nowMs() + std::max<std::int64_t>(0, delayMs), owner_->counter_++};
  }
  void cancel() override {
    if (owner_) owner_->active_.erase(this);
    task_ = nullptr;
  }
  bool pending() const override { return owner_ && owner_->active_.contains(const_cast<ManualTimer*>(this)); }

  std::function<void()> take() { return std::exchange(task_, nullptr); }
  ManualScheduler* owner_;

 private:
  std::function<void()> task_;
};

ManualScheduler::~ManualScheduler() {
  for (ManualTimer* timer : timers_) timer->owner_ = nullptr;
}

std::unique_ptr<Timer> ManualScheduler::makeTimer() { return std::make_unique<ManualTimer>(this); }

void ManualScheduler::advance(std::int64_t ms) {
  std::int64_t target = clock_.nowMs() + ms;
  for (;;) {
    auto earliest = active_.end();
    // `active_` is keyed by timer pointer, so each round scans it for the smallest (dueMs, order)
    // among entries due by the target, inclusive.
    for (auto it = active_.begin(); it != active_.end(); ++it) {
      if (it->second.dueMs > target) continue;
      if (earliest == active_.end() || it->second.dueMs < earliest->second.dueMs ||
          (it->second.dueMs == earliest->second.dueMs && it->second.order < earliest->second.order))
        earliest = it;
    }
    if (earliest == active_.end()) break;
    ManualTimer* timer = earliest->first;
    if (earliest->second.dueMs > clock_.nowMs()) clock_.set(earliest->second.dueMs);
    // The entry is removed before the task runs, so the task can restart the same timer. Tasks
    // started meanwhile that fall due by the target run in this same call: from 0, advance(100)
    // runs a task at 30; if that task starts another timer of 30 ms, it runs at 60, before one due
    // at 80. The clock never moves back.
    active_.erase(earliest);
    if (auto task = timer->take()) task();
  }
  if (clock_.nowMs() < target) clock_.set(target);
}

std::optional<std::int64_t> ManualScheduler::nextDelay() const {
  auto delays = pendingDelays();
  if (delays.empty()) return std::nullopt;
  return delays.front();
}

std::vector<std::int64_t> ManualScheduler::pendingDelays() const {
  std::vector<std::pair<Entry, std::int64_t>> entries;
  for (const auto& [timer, entry] : active_) entries.push_back({entry, entry.dueMs - clock_.nowMs()});
  std::sort(entries.begin(), entries.end(), [](const auto& a, const auto& b) {
    return a.first.dueMs != b.first.dueMs ? a.first.dueMs < b.first.dueMs : a.first.order < b.first.order;
  });
  std::vector<std::int64_t> out;
  for (const auto& e : entries) out.push_back(e.second);
  return out;
}

RandomUnit systemRandomUnit() {
  return [] {
    std::uint64_t bits = 0;
    systemRandom().fill(reinterpret_cast<std::uint8_t*>(&bits), sizeof bits);
    // Keeps the top 53 bits and scales them by 2^-53, giving a double in [0, 1) that never reaches
    // 1.
    return static_cast<double>(bits >> 11) * 0x1.0p-53;
  };
}

}  // namespace vorsel

/*
 * Keeps named live queries and their watches up to date. A query turns the task views, the
 * dictionary texts and an environment (today, time zone, locale, preferences, local keys) into
 * JSON text. watch runs the query once and records the store type versions it reads and the
 * current environment version. Store changes and the setters call schedule, which posts one
 * refreshNow to the loop. refreshNow recomputes only watchers whose versions moved, and calls back
 * only when the text changed. Preference and locale listeners post their changes to the loop, and
 * every posted task checks a weak alive flag so that nothing runs after destruction.
 */
#include "live/live_queries.h"

#include "clock/day_clock.h"
#include "dates/dates.h"
#include "prefs/locale.h"
#include "views/task_views.h"
#include "views/json_writer.h"
#include "views/view_texts.h"

#include <boost/asio/post.hpp>

#include <stdexcept>

namespace vorsel {

struct LiveQueries::Watcher {
  Handle handle = 0;
  // Points into a node of the definitions map. Definitions are only ever added, never erased, so
  // the pointer stays valid.
  const Definition* definition = nullptr;
  json::object params;
  Callback callback;
  // One version per type in definition->reads, in the same order, so refreshNow can compare the
  // two vectors directly.
  std::vector<std::uint64_t> versions;
  std::uint64_t envVersion = 0;
  Result last;
  // Cleared by unwatch. A refresh round that already holds this watcher then skips it.
  bool active = true;
};

struct LiveQueries::Impl {
  explicit Impl(EntityStore& store) : views(store) {}

  // std::less<> lets find and has look names up by string_view.
  std::map<std::string, Definition, std::less<>> definitions;
  std::map<Handle, std::shared_ptr<Watcher>> watchers;
  Handle nextHandle = 1;
  TaskViews views;
  std::unique_ptr<ViewTexts> texts;
  // Starts at 1 and is raised by every environment change. Any change makes every watcher's copy
  // differ, so each one recomputes.
  std::uint64_t envVersion = 1;
  // True while a refresh is posted and has not yet run. Many changes in a row therefore cause one
  // refresh.
  bool scheduled = false;
  // Posted tasks keep a weak_ptr to this flag, and the destructor resets it.
  std::shared_ptr<bool> alive = std::make_shared<bool>(true);
  Subscription storeSubscription;
  std::uint64_t dayListener = 0;
  PreferencesStore::Subscription preferencesSubscription = 0;
  LocaleStore::Subscription localeSubscription = 0;
};

namespace {

std::int64_t dayNumberOf(std::string_view date) {
  auto parsed = parseDate(date);
  // An invalid date gives day number 0.
  return parsed ? toDayNumber(*parsed) : 0;
}

}  // namespace

LiveQueries::LiveQueries(boost::asio::io_context& loop, EntityStore& store, LiveSources sources, LiveEnvironment initial)
    : loop_(loop), store_(store), sources_(sources), env_(std::move(initial)), impl_(std::make_unique<Impl>(store)) {
  if (sources_.dayClock != nullptr) {
    env_.today = sources_.dayClock->today();
    env_.timeZone = sources_.dayClock->timeZone();
    // The day clock's today and zone replace the initial ones. Its listener calls setToday
    // directly, not through the loop.
    impl_->dayListener = sources_.dayClock->subscribe([this](const std::string& today) { setToday(today); });
  }
  // The empty zone is replaced first because the fallback on the next line computes today in that
  // zone.
  if (env_.timeZone.empty()) env_.timeZone = "UTC";
  if (!isValidDate(env_.today)) env_.today = localDateAt(SystemClock::instance().nowMs(), env_.timeZone);
  if (sources_.preferences != nullptr) {
    env_.preferences = sources_.preferences->getPreferences();
    // Preference listeners run on the thread that updated; the change is carried to the loop.
    std::weak_ptr<bool> alive = impl_->alive;
    impl_->preferencesSubscription = sources_.preferences->subscribe([this, alive](const Preferences& preferences) {
      // A copy of preferences goes into the posted task. It is applied only if the object still
      // exists when the task runs.
      boost::asio::post(loop_, [this, alive, preferences] {
        if (!alive.expired()) setPreferences(preferences);
      });
    });
  }
  // Applies when there is no preferences source, or when the source returned null.
  if (!env_.preferences) env_.preferences = std::make_shared<const json::object>(defaultPreferences());
  if (sources_.locale != nullptr) {
    env_.locale = sources_.locale->resolveLocale();
    std::weak_ptr<bool> alive = impl_->alive;
    impl_->localeSubscription = sources_.locale->subscribe([this, alive](Locale locale) {
      boost::asio::post(loop_, [this, alive, locale] {
        if (!alive.expired()) setLocale(locale);
      });
    });
  }
  if (sources_.localKeys != nullptr) env_.localKeys = sources_.localKeys;
  impl_->storeSubscription = Subscription(store_.subscribe([this] { schedule(); }));
}

LiveQueries::~LiveQueries() {
  // Reset first, so tasks already posted find the flag expired and do nothing. The subscriptions
  // are removed after that.
  impl_->alive.reset();
  impl_->storeSubscription.reset();
  if (sources_.dayClock != nullptr) sources_.dayClock->unsubscribe(impl_->dayListener);
  if (sources_.preferences != nullptr) sources_.preferences->unsubscribe(impl_->preferencesSubscription);
  if (sources_.locale != nullptr) sources_.locale->unsubscribe(impl_->localeSubscription);
}

void LiveQueries::define(Definition definition) {
  std::string name = definition.name;
  // A duplicate name throws, and the first definition stays.
  if (!impl_->definitions.emplace(name, std::move(definition)).second)
    throw std::logic_error("live query defined twice: " + name);
}

bool LiveQueries::has(std::string_view name) const { return impl_->definitions.find(name) != impl_->definitions.end(); }

std::vector<std::string> LiveQueries::names() const {
  std::vector<std::string> out;
  for (const auto& [name, definition] : impl_->definitions) out.push_back(name);
  return out;
}

TaskViews& LiveQueries::views() { return impl_->views; }

namespace {

std::vector<std::uint64_t> versionsOf(const EntityStore& store, const std::vector<EntityType>& types) {
  std::vector<std::uint64_t> out;
  out.reserve(types.size());
  for (EntityType type : types) out.push_back(store.getTypeVersion(type));
  return out;
}

}  // namespace

LiveQueries::Watch LiveQueries::watch(std::string_view name, const json::object& params, Callback callback) {
  auto it = impl_->definitions.find(name);
  if (it == impl_->definitions.end())
    throw VorselError(codes::kNotFound, "Unknown query " + std::string(name));
  const Definition& definition = it->second;
  if (definition.check) definition.check(params);

  auto watcher = std::make_shared<Watcher>();
  // Handles start at 1 and are never reused, so 0 never names a watch.
  watcher->handle = impl_->nextHandle++;
  watcher->definition = &definition;
  watcher->params = params;
  watcher->callback = std::move(callback);
  // If run throws, the watcher is never registered, so a failed watch leaves nothing behind. run
  // repeats the check done just above.
  watcher->last = run(name, params);
  watcher->versions = versionsOf(store_, definition.reads);
  watcher->envVersion = impl_->envVersion;
  impl_->watchers.emplace(watcher->handle, watcher);
  return Watch{watcher->handle, watcher->last};
}

void LiveQueries::unwatch(Handle handle) {
  auto it = impl_->watchers.find(handle);
  if (it == impl_->watchers.end()) return;
  // active is cleared as well as erased, because a refresh round in progress may still hold this
  // watcher's shared_ptr.
  it->second->active = false;
  impl_->watchers.erase(it);
}

std::size_t LiveQueries::watchCount() const { return impl_->watchers.size(); }

LiveQueries::Result LiveQueries::run(std::string_view name, const json::object& params) {
  auto it = impl_->definitions.find(name);
  if (it == impl_->definitions.end())
    throw VorselError(codes::kNotFound, "Unknown query " + std::string(name));
  const Definition& definition = it->second;
  if (definition.check) definition.check(params);
  return keep(compute(definition, params));
}

LiveQueries::Result LiveQueries::keep(std::string text) {
  // The result is copied to its exact size; the writer's larger buffer serves the next result.
  auto result = std::make_shared<const std::string>(text);
  JsonWriter::recycle(std::move(text));
  return result;
}

std::string LiveQueries::compute(const Definition& definition, const json::object& params) {
  impl_->views.refresh();
  // ViewTexts is rebuilt only when the locale or the day number changed. Otherwise the same one
  // starts a new round.
  if (!impl_->texts || impl_->texts->locale() != env_.locale || impl_->texts->today() != dayNumberOf(env_.today))
    impl_->texts = std::make_unique<ViewTexts>(env_.locale, dayNumberOf(env_.today));
  impl_->texts->beginRound();
  Context context{impl_->views, *impl_->texts, env_, params};
  return definition.compute(context);
}

void LiveQueries::setToday(std::string today) {
  // The same date or an invalid one is ignored, with no version bump.
  if (today == env_.today || !isValidDate(today)) return;
  env_.today = std::move(today);
  ++impl_->envVersion;
  schedule();
}

void LiveQueries::setTimeZone(std::string zone) {
  if (zone == env_.timeZone || zone.empty()) return;
  env_.timeZone = std::move(zone);
  ++impl_->envVersion;
  schedule();
}

void LiveQueries::setLocale(Locale locale) {
  if (locale == env_.locale) return;
  env_.locale = locale;
  ++impl_->envVersion;
  schedule();
}

void LiveQueries::setPreferences(Preferences preferences) {
  // A null pointer, or the same shared_ptr already held (compared by pointer), changes nothing.
  if (!preferences || preferences == env_.preferences) return;
  env_.preferences = std::move(preferences);
  ++impl_->envVersion;
  schedule();
}

void LiveQueries::localKeysChanged() {
  ++impl_->envVersion;
  schedule();
}

void LiveQueries::inputsChanged() {
  ++impl_->envVersion;
  schedule();
}

void LiveQueries::schedule() {
  if (impl_->scheduled) return;
  impl_->scheduled = true;
  std::weak_ptr<bool> alive = impl_->alive;
  // Runs on the loop. If the object was destroyed in the meantime, the task returns without
  // touching it.
  boost::asio::post(loop_, [this, alive] {
    if (alive.expired()) return;
    refreshNow();
  });
}

void LiveQueries::refreshNow() {
  // Cleared first, so changes made during this round, for example by callbacks, post a new
  // refresh.
  impl_->scheduled = false;
  std::vector<std::shared_ptr<Watcher>> round;
  round.reserve(impl_->watchers.size());
  // Works on a snapshot, so a callback that watches or unwatches cannot break this iteration.
  for (const auto& [handle, watcher] : impl_->watchers) round.push_back(watcher);
  for (const std::shared_ptr<Watcher>& watcher : round) {
    if (!watcher->active) continue;
    std::vector<std::uint64_t> versions = versionsOf(store_, watcher->definition->reads);
    // Skipped when neither the read types' versions nor the environment version moved.
    if (versions == watcher->versions && watcher->envVersion == impl_->envVersion) continue;
    // Recorded before computing. A query that fails is then not retried until something changes
    // again.
    watcher->versions = std::move(versions);
    watcher->envVersion = impl_->envVersion;
    std::string text;
    try {
      text = compute(*watcher->definition, watcher->params);
    } catch (const std::exception&) {
      // The parameters were accepted when the watch began; a query that fails later (its record
      // went away in an unexpected shape) keeps showing its last result.
      continue;
    }
    // Identical text causes no callback, and the unused buffer is recycled.
    if (watcher->last && *watcher->last == text) {
      JsonWriter::recycle(std::move(text));
      continue;
    }
    Result next = keep(std::move(text));
    watcher->last = next;
    // callback may be empty, so it is tested before the call.
    if (watcher->active && watcher->callback) watcher->callback(next);
  }
}

}  // namespace vorsel

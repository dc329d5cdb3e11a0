// Live queries: how pages read the store.
//
// A page watches a named query with parameters ("tasks.today", {"route": "/today"}). The engine
// computes the result at once and hands it back with a handle; afterwards it recomputes the query
// whenever an entity type the query reads has a new version, or something else it reads moved (today,
// the language, the preferences, the collapsed groups), and calls the watcher back only when the new
// result differs from the last one it was given. Results are JSON texts ready to render: ids,
// titles, texts, tones, counts and groups.
//
// Recomputing is coalesced: a commit (or a change of today, language or preferences) schedules one
// refresh on the engine loop, so a chain of mutations issued by one action is answered with one
// round. `refreshNow` runs the round at once.
//
// Lives on the engine loop; every method must be called there. Callbacks run on the loop too, and
// may watch or unwatch (also themselves).
#pragma once

#include "i18n/i18n.h"
#include "model/errors.h"
#include "model/record.h"
#include "prefs/preferences.h"
#include "store/entity_store.h"

#include <boost/asio/io_context.hpp>

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace vorsel {

class DayClock;
class LocaleStore;
class LocalKeyStore;
class TaskViews;
class ViewTexts;

// What the queries read besides the store.
struct LiveEnvironment {
  std::string today;     // Date "YYYY-MM-DD"
  std::string timeZone;  // IANA name
  Locale locale = Locale::Ru;
  Preferences preferences;                 // the cleaned preferences record; null reads as defaults
  const LocalKeyStore* localKeys = nullptr;  // collapsed groups; null reads as none collapsed
};

// Where the environment comes from. Every member is optional; the ones given are followed (their
// changes reach the queries). They must outlive the LiveQueries.
struct LiveSources {
  DayClock* dayClock = nullptr;
  PreferencesStore* preferences = nullptr;
  LocaleStore* locale = nullptr;
  LocalKeyStore* localKeys = nullptr;
};

class LiveQueries {
 public:
  // A result: JSON text, shared so that pushing it to several places copies nothing.
  using Result = std::shared_ptr<const std::string>;
  using Callback = std::function<void(const Result& result)>;
  using Handle = std::uint64_t;

  // What one computation sees. `params` are the watcher's parameters as given.
  struct Context {
    TaskViews& views;
    ViewTexts& texts;
    const LiveEnvironment& env;
    const json::object& params;
  };

  struct Definition {
    std::string name;
    // The entity types the query reads; a commit that touches none of them leaves it alone.
    std::vector<EntityType> reads;
    // Checks the parameters before a watch starts; throws VorselError (VALIDATION_ERROR) for bad
    // ones. May be empty.
    std::function<void(const json::object& params)> check;
    // The result as JSON text.
    std::function<std::string(Context& context)> compute;
  };

  // `store` must outlive the LiveQueries. The environment starts from `sources` (today from the day
  // clock, the preferences, the resolved language); members of `initial` fill what no source gives.
  LiveQueries(boost::asio::io_context& loop, EntityStore& store, LiveSources sources = {},
              LiveEnvironment initial = {});
  ~LiveQueries();
  LiveQueries(const LiveQueries&) = delete;
  LiveQueries& operator=(const LiveQueries&) = delete;

  // Registers a named query. Throws std::logic_error for a name already defined.
  void define(Definition definition);
  bool has(std::string_view name) const;
  std::vector<std::string> names() const;

  struct Watch {
    Handle handle = 0;
    Result result;
  };

  // Starts watching. Throws VorselError: NOT_FOUND "Unknown query " + name, or the query's own
  // VALIDATION_ERROR for bad parameters (nothing is watched then).
  Watch watch(std::string_view name, const json::object& params, Callback callback);
  // Stops a watch; an unknown handle is ignored. No callback of it runs afterwards.
  void unwatch(Handle handle);
  std::size_t watchCount() const;

  // Computes a query once, without watching. Throws like `watch`.
  Result run(std::string_view name, const json::object& params);

  // Environment changes (the sources call these; callers without sources may too).
  void setToday(std::string today);
  void setTimeZone(std::string zone);
  void setLocale(Locale locale);
  void setPreferences(Preferences preferences);
  // A local key that queries read (a collapsed group) was written.
  void localKeysChanged();
  // Something else that queries read outside the store changed (a notes page's vault gate): every
  // watch is looked at again.
  void inputsChanged();

  const LiveEnvironment& environment() const { return env_; }
  TaskViews& views();

  // Recomputes every watch whose inputs moved and pushes the results that differ.
  void refreshNow();

 private:
  struct Watcher;
  struct Impl;
  void schedule();
  // The query's text as of now (the store, the environment); `keep` makes it a shared result.
  std::string compute(const Definition& definition, const json::object& params);
  static Result keep(std::string text);

  boost::asio::io_context& loop_;
  EntityStore& store_;
  LiveSources sources_;
  LiveEnvironment env_;
  std::unique_ptr<Impl> impl_;
};

}  // namespace vorsel

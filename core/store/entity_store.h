// The in-memory entity store: the one place every view reads the account's records from.
//
// The store holds the state the user sees: the confirmed records with the unsent changes already
// applied. It answers lookups by id, scans by type and lookups by a few indexed reference fields,
// applies batches of changes atomically and tells its listeners once after each batch.
//
// Nothing writes to the store record by record. Mutation handlers write into a write overlay
// (`WriteOverlay`), which reads through to the store and is committed as one batch; the sync engine
// stacks a `NestedOverlay` on it to apply one envelope at a time and drop its writes on failure.
// Handlers see both through `MutationStoreView`, the same interface the service's storage offers, so
// one handler runs unchanged on the device and on the service.
//
// Records are immutable values (see model/record.h): a change stores a new object, so comparing the
// shared pointers tells whether a record changed. Deleted records (`deletedAt` set) stay in the
// tables and the indexes; views filter them.
#pragma once

#include "model/entity_types.h"
#include "model/record.h"

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace vorsel {

// One element of a commit batch: the new whole record under `id`, or a removal when `entity` is
// null.
struct Change {
  EntityType type;
  std::string id;
  Record entity;
};

// A value looked up in an index. Indexed fields hold ids or null, so texts and null are the cases
// that matter; any other JSON value is matched by equal content. Holds references only: build it in
// the call.
class FieldValue {
 public:
  enum class Kind { Null, Text, Other };

  FieldValue(std::nullptr_t) : kind_(Kind::Null) {}  // NOLINT: implicit on purpose
  FieldValue(std::string_view text) : kind_(Kind::Text), text_(text) {}  // NOLINT
  FieldValue(const char* text) : kind_(Kind::Text), text_(text) {}  // NOLINT
  FieldValue(const std::string& text) : kind_(Kind::Text), text_(text) {}  // NOLINT
  FieldValue(const json::string& text) : kind_(Kind::Text), text_(text.data(), text.size()) {}  // NOLINT
  FieldValue(const json::value& value);  // NOLINT

  Kind kind() const { return kind_; }
  std::string_view text() const { return text_; }
  // The JSON value for Kind::Other.
  const json::value* other() const { return other_; }

  // Whether `field` of `record` holds this value. An absent field matches nothing, not even null.
  bool matches(const json::object& record, std::string_view field) const;

 private:
  Kind kind_;
  std::string_view text_;
  const json::value* other_ = nullptr;
};

// The fields each type is indexed by; every other field gives an empty `list`.
//   project: parentId   section: projectId   tag: none
//   task: projectId, sectionId, parentId      note: projectId   taskCompletion: taskId
std::span<const std::string_view> indexedFields(EntityType type);
bool isIndexedField(EntityType type, std::string_view field);

// The account's records in memory, per type, with their fixed indexes, version counters and
// listeners.
//
// Lives on the engine loop and is used only there; nothing in it is safe across threads. Commits
// are synchronous and finish before any listener runs, so a listener always sees a whole batch.
class EntityStore {
 public:
  using Listener = std::function<void()>;
  // Unregisters the listener it was returned for. Calling it again, or after the store is gone,
  // does nothing.
  using Unsubscribe = std::function<void()>;

  EntityStore();
  ~EntityStore();
  EntityStore(const EntityStore&) = delete;
  EntityStore& operator=(const EntityStore&) = delete;

  // The record stored under `id`, deleted ones included; null when there is none.
  Record get(EntityType type, std::string_view id) const;
  bool has(EntityType type, std::string_view id) const;

  // Every record of the type in table order: the order ids were first stored in. Replacing a
  // record keeps its place; removing it and storing it again moves it to the end. Callers that
  // need another order sort.
  std::vector<Record> all(EntityType type) const;
  std::size_t size(EntityType type) const;
  // The same records in the same order, handed to `visit` one by one without building a list:
  // for readers that look at every record but keep few. `visit` must not commit to the store.
  void forEach(EntityType type, const std::function<void(const Record&)>& visit) const;

  // The records whose indexed `field` holds `value`, in the order their ids entered that index
  // entry. Null is a value like any other (tasks with a null `projectId` are the inbox); a record
  // without the field is in no entry. A field that is not indexed gives an empty list. Costs the
  // size of the result.
  std::vector<Record> list(EntityType type, std::string_view field, const FieldValue& value) const;

  // Raised by one for every non-empty commit.
  std::uint64_t getVersion() const;
  // Raised by one for every commit that touched the type; 0 for a name that is no type.
  std::uint64_t getTypeVersion(EntityType type) const;
  std::uint64_t getTypeVersion(std::string_view typeName) const;

  // Registers a listener, called once after every non-empty commit. A listener may unsubscribe
  // itself or others while it runs; one subscribed during a notification first runs on the next
  // commit. A listener may commit (its batch notifies at once, inside the current round) or drop
  // the store (the round then stops).
  [[nodiscard]] Unsubscribe subscribe(Listener listener);

  // Applies the batch in order, as one step: index entries move with changed field values, records
  // are stored or removed, the global version and the version of every touched type rise by one,
  // and then every listener runs once. An empty batch does nothing at all.
  void commit(std::span<const Change> changes);

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
};

// The interface mutation handlers run against: reads that see the handler's own earlier writes,
// and whole-record writes. Both overlays implement it, and so does the service's storage.
class MutationStoreView {
 public:
  virtual ~MutationStoreView() = default;

  // The record under `id` (deleted ones included) as this view sees it; null when there is none.
  virtual Record get(EntityType type, std::string_view id) const = 0;
  // Records whose indexed `field` holds `value`; empty for a field that is not indexed.
  virtual std::vector<Record> list(EntityType type, std::string_view field,
                                   const FieldValue& value) const = 0;
  // Every record of the type. Overlays stacked on a view are fastest when `scan` and `get` hand out
  // the same object for the same record; they stay correct when they do not.
  virtual std::vector<Record> scan(EntityType type) const = 0;
  // Stores the whole record under its `id` field. Nothing is checked beyond the id being a text.
  virtual void put(EntityType type, Record record) = 0;
  // Removes the record outright (not a soft deletion). Only the sync engine removes.
  virtual void remove(EntityType type, std::string_view id) = 0;
};

// Pending writes over something readable, keyed by type ":" id. Reads give the overlay's own write
// for a key (nothing for a removal), else what lies below; `list` and `scan` take the result from
// below and apply this overlay's writes of that type by id: records replace in place or are added
// at the end in first-write order, removals and records no longer matching drop out.
//
// An overlay stores what it is given; it checks no domain rules. Lives on the thread of what it is
// stacked on, and must not outlive it.
class Overlay : public MutationStoreView {
 public:
  ~Overlay() override;
  Overlay(const Overlay&) = delete;
  Overlay& operator=(const Overlay&) = delete;

  Record get(EntityType type, std::string_view id) const override;
  std::vector<Record> list(EntityType type, std::string_view field,
                           const FieldValue& value) const override;
  std::vector<Record> scan(EntityType type) const override;
  // Throws VorselError (INTERNAL) when the record is null or has no text `id`.
  void put(EntityType type, Record record) override;
  void remove(EntityType type, std::string_view id) override;

  // The keys (type ":" id) written so far, in first-write order.
  std::vector<std::string> touchedKeys() const;
  // The writes as a change batch, one per key in first-write order, each with its latest value.
  const std::vector<Change>& changes() const;
  bool empty() const;

 protected:
  Overlay();

  virtual Record baseGet(EntityType type, std::string_view id) const = 0;
  virtual std::vector<Record> baseList(EntityType type, std::string_view field,
                                       const FieldValue& value) const = 0;
  virtual std::vector<Record> baseScan(EntityType type) const = 0;

 private:
  struct Log;
  std::unique_ptr<Log> log_;
  // Applies the writes of `type` to what lies below; with a `value`, keeps only records whose
  // `field` holds it.
  std::vector<Record> applyWrites(EntityType type, std::vector<Record> base, std::string_view field,
                                  const FieldValue* value) const;
};

// The transaction of one mutation (or one sync step) over the store.
class WriteOverlay final : public Overlay {
 public:
  explicit WriteOverlay(EntityStore& store) : store_(store) {}

  // Commits `changes()` to the store as one batch; nothing happens when there are none. The
  // overlay keeps its writes, so `touchedKeys` still answers afterwards; a second commit would
  // apply the same batch again, so commit once.
  void commit();

 protected:
  Record baseGet(EntityType type, std::string_view id) const override;
  std::vector<Record> baseList(EntityType type, std::string_view field,
                               const FieldValue& value) const override;
  std::vector<Record> baseScan(EntityType type) const override;

 private:
  EntityStore& store_;
};

// An overlay stacked on another view (usually a WriteOverlay), with the same reading rules. Its
// writes reach the view below only through `flushTo`; dropping it throws them away.
class NestedOverlay final : public Overlay {
 public:
  explicit NestedOverlay(const MutationStoreView& base) : base_(base) {}

  // Replays the writes on `target` in first-write order: `put` for records, `remove` for
  // removals.
  void flushTo(MutationStoreView& target) const;

 protected:
  Record baseGet(EntityType type, std::string_view id) const override;
  std::vector<Record> baseList(EntityType type, std::string_view field,
                               const FieldValue& value) const override;
  std::vector<Record> baseScan(EntityType type) const override;

 private:
  const MutationStoreView& base_;
};

// Owns one store subscription and ends it when destroyed. Move-only.
class Subscription {
 public:
  Subscription() = default;
  explicit Subscription(EntityStore::Unsubscribe unsubscribe) : unsubscribe_(std::move(unsubscribe)) {}
  Subscription(Subscription&& other) noexcept : unsubscribe_(std::exchange(other.unsubscribe_, {})) {}
  Subscription& operator=(Subscription&& other) noexcept {
    if (this != &other) {
      reset();
      unsubscribe_ = std::exchange(other.unsubscribe_, {});
    }
    return *this;
  }
  ~Subscription() { reset(); }

  void reset() {
    if (auto u = std::exchange(unsubscribe_, {})) u();
  }

 private:
  EntityStore::Unsubscribe unsubscribe_;
};

// The versions of a fixed list of types as last seen. A view that reads only those types needs to
// recompute only when this stamp moves, so a change to tasks leaves a notes view alone.
class TypeVersionStamp {
 public:
  explicit TypeVersionStamp(std::vector<EntityType> types) : types_(std::move(types)) {}

  // True when any of the types changed version since the last call (always true on the first),
  // and remembers the versions seen now.
  bool refresh(const EntityStore& store) {
    bool changed = !seen_;
    versions_.resize(types_.size());
    for (std::size_t i = 0; i < types_.size(); ++i) {
      std::uint64_t v = store.getTypeVersion(types_[i]);
      if (versions_[i] != v) changed = true;
      versions_[i] = v;
    }
    seen_ = true;
    return changed;
  }

 private:
  std::vector<EntityType> types_;
  std::vector<std::uint64_t> versions_;
  bool seen_ = false;
};

// A view over the types it names: its data is computed from the store at once and again after a
// commit that touched one of those types, and `onChange` hears each new value. Neither copyable
// nor movable, since the store calls back into it; lives on the store's thread.
template <class T>
class TypesView {
 public:
  TypesView(EntityStore& store, std::vector<EntityType> types,
            std::function<T(const EntityStore&)> compute,
            std::function<void(const T&)> onChange = {})
      : store_(store), stamp_(std::move(types)), compute_(std::move(compute)),
        onChange_(std::move(onChange)), data_(first()),
        subscription_(store_.subscribe([this] { refresh(); })) {}
  TypesView(const TypesView&) = delete;
  TypesView& operator=(const TypesView&) = delete;

  const T& data() const { return data_; }

 private:
  T first() {
    stamp_.refresh(store_);
    return compute_(store_);
  }
  void refresh() {
    if (!stamp_.refresh(store_)) return;
    data_ = compute_(store_);
    if (onChange_) onChange_(data_);
  }

  EntityStore& store_;
  TypeVersionStamp stamp_;
  std::function<T(const EntityStore&)> compute_;
  std::function<void(const T&)> onChange_;
  T data_;
  Subscription subscription_;
};

// A view watching one record: after every commit it reads the record again and `onChange` hears
// it when the stored object is a different one (null once it is removed). Neither copyable nor
// movable; lives on the store's thread.
class RecordView {
 public:
  RecordView(EntityStore& store, EntityType type, std::string id,
             std::function<void(const Record&)> onChange = {})
      : store_(store), type_(type), id_(std::move(id)), onChange_(std::move(onChange)),
        current_(store_.get(type_, id_)),
        subscription_(store_.subscribe([this] { refresh(); })) {}
  RecordView(const RecordView&) = delete;
  RecordView& operator=(const RecordView&) = delete;

  const Record& current() const { return current_; }

 private:
  void refresh() {
    Record now = store_.get(type_, id_);
    if (now == current_) return;
    current_ = std::move(now);
    if (onChange_) onChange_(current_);
  }

  EntityStore& store_;
  EntityType type_;
  std::string id_;
  std::function<void(const Record&)> onChange_;
  Record current_;
  Subscription subscription_;
};

}  // namespace vorsel

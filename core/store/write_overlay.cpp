#include "model/errors.h"
#include "store/entity_store.h"

#include <algorithm>
#include <array>
#include <bit>
#include <cstdint>
#include <unordered_map>

namespace vorsel {

namespace {

struct TextHash {
  using is_transparent = void;
  std::size_t operator()(std::string_view s) const { return std::hash<std::string_view>{}(s); }
};

std::size_t typeIndex(EntityType type) { return static_cast<std::size_t>(type); }

constexpr std::size_t kNone = static_cast<std::size_t>(-1);

// Record addresses -> write positions, open addressing over a power-of-two table at most half full.
class AddressTable {
 public:
  explicit AddressTable(std::size_t count) {
    std::size_t capacity = 8;
    while (capacity < count * 2) capacity *= 2;
    slots_.assign(capacity, Slot{});
    shift_ = 64 - static_cast<unsigned>(std::countr_zero(capacity));
  }

  void add(const json::object* record, std::size_t write) {
    std::size_t i = home(record);
    while (slots_[i].record != nullptr) i = (i + 1) & (slots_.size() - 1);
    slots_[i] = Slot{record, write};
  }

  // The write for this record object whose id is the record's own; kNone when there is none.
  std::size_t find(const Record& record, const std::vector<Change>& writes) const {
    if (!record) return kNone;
    for (std::size_t i = home(record.get()); slots_[i].record != nullptr; i = (i + 1) & (slots_.size() - 1)) {
      if (slots_[i].record != record.get()) continue;
      auto id = textOf(*record, "id");
      if (id && *id == writes[slots_[i].write].id) return slots_[i].write;
    }
    return kNone;
  }

 private:
  struct Slot {
    const json::object* record = nullptr;
    std::size_t write = kNone;
  };
  std::size_t home(const json::object* record) const {
    auto bits = static_cast<std::uint64_t>(reinterpret_cast<std::uintptr_t>(record));
    return static_cast<std::size_t>((bits * 0x9E3779B97F4A7C15ull) >> shift_);
  }
  std::vector<Slot> slots_;
  unsigned shift_ = 61;
};

}  // namespace

// The writes in first-write order, each key once with its latest value, and per type an id lookup.
struct Overlay::Log {
  std::vector<Change> writes;
  std::array<std::unordered_map<std::string, std::size_t, TextHash, std::equal_to<>>, kEntityTypes.size()> byId;
  std::array<std::size_t, kEntityTypes.size()> perType{};

  const Change* find(EntityType type, std::string_view id) const {
    const auto& map = byId[typeIndex(type)];
    auto it = map.find(id);
    return it == map.end() ? nullptr : &writes[it->second];
  }

  void write(EntityType type, std::string_view id, Record entity) {
    auto& map = byId[typeIndex(type)];
    if (auto it = map.find(id); it != map.end()) {
      writes[it->second].entity = std::move(entity);
      return;
    }
    map.emplace(std::string(id), writes.size());
    writes.push_back(Change{type, std::string(id), std::move(entity)});
    ++perType[typeIndex(type)];
  }
};

Overlay::Overlay() : log_(std::make_unique<Log>()) {}
Overlay::~Overlay() = default;

Record Overlay::get(EntityType type, std::string_view id) const {
  if (const Change* w = log_->find(type, id)) return w->entity;
  return baseGet(type, id);
}

std::vector<Record> Overlay::list(EntityType type, std::string_view field, const FieldValue& value) const {
  // Unindexed fields list nothing here as in the store, so a read never differs from what the
  // store answers once the overlay is committed.
  if (!isIndexedField(type, field)) return {};
  return applyWrites(type, baseList(type, field, value), field, &value);
}

std::vector<Record> Overlay::scan(EntityType type) const { return applyWrites(type, baseScan(type), {}, nullptr); }

// Records of `type` below, with this overlay's writes applied: written records replace the ones
// below in place; removals and records that no longer match drop out; writes for ids not met below
// are appended in first-write order.
std::vector<Record> Overlay::applyWrites(EntityType type, std::vector<Record> base, std::string_view field,
                                         const FieldValue* value) const {
  const std::size_t written = log_->perType[typeIndex(type)];
  if (written == 0) return base;
  const auto& writes = log_->writes;
  auto keep = [&](const Record& r) { return r && (value == nullptr || value->matches(*r, field)); };
  std::vector<char> met(writes.size(), 0);

  auto apply = [&](auto&& writeFor) {
    std::size_t out = 0;
    for (std::size_t i = 0; i < base.size(); ++i) {
      if (std::size_t w = writeFor(base[i]); w != kNone) {
        met[w] = 1;
        if (keep(writes[w].entity)) base[out++] = writes[w].entity;
        continue;
      }
      if (out != i) base[out] = std::move(base[i]);
      ++out;
    }
    base.resize(out);
    for (std::size_t i = 0; i < writes.size(); ++i)
      if (writes[i].type == type && !met[i] && keep(writes[i].entity)) base.push_back(writes[i].entity);
    return std::move(base);
  };

  // A scan holds every record below, and what lies below normally hands out the same object from
  // `get` as from `scan`. Then the records to replace are found by address, without reading the
  // id of every record; when some written id below is not found that way, the pass by id is taken.
  if (value == nullptr) {
    AddressTable table(written);
    std::size_t expected = 0;
    for (std::size_t i = 0; i < writes.size(); ++i) {
      if (writes[i].type != type) continue;
      if (Record below = baseGet(type, writes[i].id)) {
        table.add(below.get(), i);
        ++expected;
      }
    }
    std::size_t found = 0;
    for (const Record& r : base) {
      std::size_t w = table.find(r, writes);
      if (w != kNone && !met[w]) {
        met[w] = 1;
        ++found;
      }
    }
    std::fill(met.begin(), met.end(), 0);
    if (found == expected) return apply([&](const Record& r) { return table.find(r, writes); });
  }

  const auto& byId = log_->byId[typeIndex(type)];
  return apply([&](const Record& r) -> std::size_t {
    auto id = r ? textOf(*r, "id") : std::nullopt;
    if (!id) return kNone;
    auto it = byId.find(*id);
    return it == byId.end() ? kNone : it->second;
  });
}

void Overlay::put(EntityType type, Record record) {
  if (!record) throw VorselError(codes::kInternal, "cannot store an empty " + std::string(entityTypeName(type)));
  auto id = textOf(*record, "id");
  if (!id) throw VorselError(codes::kInternal, "cannot store a " + std::string(entityTypeName(type)) + " without id");
  std::string key(*id);  // the record is moved below
  log_->write(type, key, std::move(record));
}

void Overlay::remove(EntityType type, std::string_view id) { log_->write(type, id, nullptr); }

std::vector<std::string> Overlay::touchedKeys() const {
  std::vector<std::string> keys;
  keys.reserve(log_->writes.size());
  for (const Change& w : log_->writes) keys.push_back(entityKey(w.type, w.id));
  return keys;
}

const std::vector<Change>& Overlay::changes() const { return log_->writes; }

bool Overlay::empty() const { return log_->writes.empty(); }

// ---- over the store ----

void WriteOverlay::commit() { store_.commit(changes()); }

Record WriteOverlay::baseGet(EntityType type, std::string_view id) const { return store_.get(type, id); }

std::vector<Record> WriteOverlay::baseList(EntityType type, std::string_view field, const FieldValue& value) const {
  return store_.list(type, field, value);
}

std::vector<Record> WriteOverlay::baseScan(EntityType type) const { return store_.all(type); }

// ---- over another view ----

void NestedOverlay::flushTo(MutationStoreView& target) const {
  for (const Change& w : changes()) {
    if (w.entity)
      target.put(w.type, w.entity);
    else
      target.remove(w.type, w.id);
  }
}

Record NestedOverlay::baseGet(EntityType type, std::string_view id) const { return base_.get(type, id); }

std::vector<Record> NestedOverlay::baseList(EntityType type, std::string_view field, const FieldValue& value) const {
  return base_.list(type, field, value);
}

std::vector<Record> NestedOverlay::baseScan(EntityType type) const { return base_.scan(type); }

}  // namespace vorsel

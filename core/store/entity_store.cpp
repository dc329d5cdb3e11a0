#include "store/entity_store.h"

#include <algorithm>
#include <array>
#include <unordered_map>

namespace vorsel {

namespace {

constexpr std::size_t kTypeCount = kEntityTypes.size();
constexpr std::size_t kMaxIndexedFields = 3;

constexpr std::string_view kProjectFields[] = {"parentId"};
constexpr std::string_view kSectionFields[] = {"projectId"};
constexpr std::string_view kTaskFields[] = {"projectId", "sectionId", "parentId"};
constexpr std::string_view kNoteFields[] = {"projectId"};
constexpr std::string_view kCompletionFields[] = {"taskId"};

std::size_t typeIndex(EntityType type) { return static_cast<std::size_t>(type); }

std::size_t hashId(std::string_view id) { return std::hash<std::string_view>{}(id); }

struct TextHash {
  using is_transparent = void;
  std::size_t operator()(std::string_view s) const { return hashId(s); }
};

template <class V>
using TextMap = std::unordered_map<std::string, V, TextHash, std::equal_to<>>;

// The form a field value takes as an index key. Texts view the record's own string; other JSON
// values (not expected in reference fields, but stored all the same) are keyed by their
// serialisation, kept apart from texts so that 1 and "1" stay different.
struct IndexKey {
  FieldValue::Kind kind = FieldValue::Kind::Null;
  std::string_view text;
  std::string owned;

  static IndexKey of(const json::value& v) {
    IndexKey k;
    if (v.is_null()) return k;
    if (v.is_string()) {
      k.kind = FieldValue::Kind::Text;
      k.text = std::string_view(v.get_string().data(), v.get_string().size());
      return k;
    }
    k.kind = FieldValue::Kind::Other;
    k.owned = json::serialize(v);
    k.text = k.owned;
    return k;
  }
  static IndexKey of(const FieldValue& v) {
    IndexKey k;
    k.kind = v.kind();
    if (v.kind() == FieldValue::Kind::Text) k.text = v.text();
    if (v.kind() == FieldValue::Kind::Other) {
      k.owned = json::serialize(*v.other());
      k.text = k.owned;
    }
    return k;
  }
  bool operator==(const IndexKey& o) const { return kind == o.kind && text == o.text; }
};

struct Node;

// Nodes in the order they arrived, with holes where nodes left. Holes are squeezed out once they
// outnumber the live nodes, so walking the slots costs at most about twice the live count. Each
// node remembers its own position (through `posOf`) so leaving is O(1).
struct Slots {
  std::vector<Node*> items;
  std::uint32_t live = 0;
  // For an index entry, the value it stands for (the text views the index's own key), so a new
  // value is compared without reading the old record again.
  FieldValue::Kind kind = FieldValue::Kind::Null;
  std::string_view value;

  template <class PosOf>
  void add(Node* node, PosOf posOf) {
    posOf(node) = static_cast<std::uint32_t>(items.size());
    items.push_back(node);
    ++live;
  }

  template <class PosOf>
  void remove(Node* node, PosOf posOf) {
    items[posOf(node)] = nullptr;
    --live;
    if (live == 0) {
      items.clear();
      return;
    }
    std::size_t holes = items.size() - live;
    if (holes > 16 && holes > live) {
      std::size_t w = 0;
      for (Node* n : items) {
        if (n == nullptr) continue;
        posOf(n) = static_cast<std::uint32_t>(w);
        items[w++] = n;
      }
      items.resize(w);
    }
  }
};

struct IndexRef {
  Slots* entry = nullptr;
  std::uint32_t pos = 0;
};

struct Node {
  std::string id;
  std::size_t hash = 0;
  Record record;
  std::uint32_t orderPos = 0;
  // One per indexed field of the type; `entry` is null while the record lacks the field.
  std::array<IndexRef, kMaxIndexedFields> index{};
};

// Ids to nodes: open addressing with linear probing over a power-of-two table kept at most half
// full; removal shifts the following run back, so there are no tombstones to skip.
class IdMap {
 public:
  Node* find(std::string_view id, std::size_t hash) const {
    if (slots_.empty()) return nullptr;
    for (std::size_t i = hash & mask_;; i = (i + 1) & mask_) {
      Node* n = slots_[i];
      if (n == nullptr) return nullptr;
      if (n->hash == hash && n->id == id) return n;
    }
  }

  void insert(Node* node) {
    if ((count_ + 1) * 2 > slots_.size()) grow();
    place(node);
    ++count_;
  }

  void erase(Node* node) {
    std::size_t hole = node->hash & mask_;
    while (slots_[hole] != node) hole = (hole + 1) & mask_;
    for (std::size_t j = (hole + 1) & mask_; slots_[j] != nullptr; j = (j + 1) & mask_) {
      std::size_t home = slots_[j]->hash & mask_;
      // The node at j may fill the hole unless its home lies after the hole, up to j.
      if (((j - home) & mask_) >= ((j - hole) & mask_)) {
        slots_[hole] = slots_[j];
        hole = j;
      }
    }
    slots_[hole] = nullptr;
    --count_;
  }

  std::size_t size() const { return count_; }

 private:
  void place(Node* node) {
    std::size_t i = node->hash & mask_;
    while (slots_[i] != nullptr) i = (i + 1) & mask_;
    slots_[i] = node;
  }

  void grow() {
    std::vector<Node*> old = std::move(slots_);
    slots_.assign(old.empty() ? 16 : old.size() * 2, nullptr);
    mask_ = slots_.size() - 1;
    for (Node* n : old)
      if (n != nullptr) place(n);
  }

  std::vector<Node*> slots_;
  std::size_t mask_ = 0;
  std::size_t count_ = 0;
};

// One indexed field of one type: value -> the ids holding it.
struct FieldIndex {
  TextMap<Slots> texts;
  Slots nulls;
  TextMap<Slots> others;

  const Slots* find(const IndexKey& key) const {
    switch (key.kind) {
      case FieldValue::Kind::Null: return &nulls;
      case FieldValue::Kind::Text: {
        auto it = texts.find(key.text);
        return it == texts.end() ? nullptr : &it->second;
      }
      case FieldValue::Kind::Other: {
        auto it = others.find(key.text);
        return it == others.end() ? nullptr : &it->second;
      }
    }
    return nullptr;
  }

  Slots& obtain(const IndexKey& key) {
    switch (key.kind) {
      case FieldValue::Kind::Null: return nulls;
      case FieldValue::Kind::Text: return entryIn(texts, key.kind, key.text);
      case FieldValue::Kind::Other: return entryIn(others, key.kind, key.text);
    }
    return nulls;
  }

  // Drops an entry nobody holds any more, so values that come and go leave nothing behind.
  void prune(const Slots& entry) {
    TextMap<Slots>* map = entry.kind == FieldValue::Kind::Text    ? &texts
                          : entry.kind == FieldValue::Kind::Other ? &others
                                                                  : nullptr;
    if (map == nullptr || entry.live != 0) return;
    auto it = map->find(entry.value);
    if (it != map->end() && &it->second == &entry) map->erase(it);
  }

 private:
  static Slots& entryIn(TextMap<Slots>& map, FieldValue::Kind kind, std::string_view text) {
    auto it = map.find(text);
    if (it == map.end()) {
      it = map.emplace(std::string(text), Slots{}).first;
      it->second.kind = kind;
      it->second.value = it->first;
    }
    return it->second;
  }
};

struct Table {
  IdMap ids;
  Slots order;  // owns the nodes
  std::array<FieldIndex, kMaxIndexedFields> indexes;

  Table() = default;
  Table(const Table&) = delete;
  Table& operator=(const Table&) = delete;
  ~Table() {
    for (Node* n : order.items) delete n;
  }
};

constexpr auto orderPos = [](Node* n) -> std::uint32_t& { return n->orderPos; };

// Listeners live behind a shared pointer so that an unsubscribe handle outliving the store does
// nothing, and each callable lives on the heap so that it never moves while it runs.
struct ListenerSet {
  struct Item {
    std::uint64_t id;
    std::unique_ptr<EntityStore::Listener> fn;
    bool removed = false;
  };
  std::vector<Item> items;  // ascending id
  std::uint64_t nextId = 1;
  int depth = 0;  // notifications in progress
  bool holes = false;
  bool closed = false;  // the store is gone; a notification in progress stops

  std::uint64_t add(EntityStore::Listener fn) {
    std::uint64_t id = nextId++;
    items.push_back(Item{id, std::make_unique<EntityStore::Listener>(std::move(fn))});
    return id;
  }

  void remove(std::uint64_t id) {
    auto it = std::lower_bound(items.begin(), items.end(), id,
                               [](const Item& item, std::uint64_t v) { return item.id < v; });
    if (it == items.end() || it->id != id || it->removed) return;
    if (depth > 0) {
      // Running listeners must stay alive; they are dropped when the outermost notification ends.
      it->removed = true;
      holes = true;
    } else {
      items.erase(it);
    }
  }

  void notify() {
    struct Depth {
      ListenerSet& set;
      explicit Depth(ListenerSet& s) : set(s) { ++set.depth; }
      ~Depth() {
        if (--set.depth == 0 && set.holes) {
          std::erase_if(set.items, [](const Item& item) { return item.removed; });
          set.holes = false;
        }
      }
    } depth(*this);
    const std::size_t count = items.size();
    for (std::size_t i = 0; i < count && !closed; ++i) {
      if (items[i].removed) continue;
      EntityStore::Listener& fn = *items[i].fn;
      fn();
    }
  }
};

}  // namespace

// ---- field values ----

FieldValue::FieldValue(const json::value& value) {
  if (value.is_null()) {
    kind_ = Kind::Null;
  } else if (value.is_string()) {
    kind_ = Kind::Text;
    text_ = std::string_view(value.get_string().data(), value.get_string().size());
  } else {
    kind_ = Kind::Other;
    other_ = &value;
  }
}

bool FieldValue::matches(const json::object& record, std::string_view field) const {
  const json::value* v = record.if_contains(field);
  if (v == nullptr) return false;
  switch (kind_) {
    case Kind::Null: return v->is_null();
    case Kind::Text:
      return v->is_string() && std::string_view(v->get_string().data(), v->get_string().size()) == text_;
    case Kind::Other: return !v->is_null() && !v->is_string() && *v == *other_;
  }
  return false;
}

std::span<const std::string_view> indexedFields(EntityType type) {
  switch (type) {
    case EntityType::Project: return kProjectFields;
    case EntityType::Section: return kSectionFields;
    case EntityType::Tag: return {};
    case EntityType::Task: return kTaskFields;
    case EntityType::Note: return kNoteFields;
    case EntityType::TaskCompletion: return kCompletionFields;
  }
  return {};
}

bool isIndexedField(EntityType type, std::string_view field) {
  auto fields = indexedFields(type);
  return std::find(fields.begin(), fields.end(), field) != fields.end();
}

// ---- the store ----

struct EntityStore::Impl {
  std::array<Table, kTypeCount> tables;
  std::uint64_t version = 0;
  std::array<std::uint64_t, kTypeCount> typeVersions{};
  std::shared_ptr<ListenerSet> listeners = std::make_shared<ListenerSet>();

  Impl() = default;
  Impl(const Impl&) = delete;
  Impl& operator=(const Impl&) = delete;
  ~Impl() { listeners->closed = true; }

  const Node* find(EntityType type, std::string_view id) const {
    return tables[typeIndex(type)].ids.find(id, hashId(id));
  }

  void apply(const Change& change) {
    Table& table = tables[typeIndex(change.type)];
    const std::size_t hash = hashId(change.id);
    Node* node = table.ids.find(change.id, hash);
    if (node == nullptr && !change.entity) return;  // removing what is not there
    if (node == nullptr) {
      node = new Node{change.id, hash, nullptr};
      table.ids.insert(node);
      table.order.add(node, orderPos);
    }
    const json::object* after = change.entity.get();

    auto fields = indexedFields(change.type);
    for (std::size_t f = 0; f < fields.size(); ++f) {
      IndexRef& ref = node->index[f];
      const json::value* newValue = after ? after->if_contains(fields[f]) : nullptr;
      if (ref.entry == nullptr && newValue == nullptr) continue;
      IndexKey newKey = newValue ? IndexKey::of(*newValue) : IndexKey{};
      if (ref.entry != nullptr && newValue != nullptr && ref.entry->kind == newKey.kind &&
          ref.entry->value == newKey.text)
        continue;  // same value: the id keeps its place in the entry

      auto posInField = [f](Node* n) -> std::uint32_t& { return n->index[f].pos; };
      FieldIndex& index = table.indexes[f];
      if (Slots* entry = ref.entry; entry != nullptr) {
        entry->remove(node, posInField);
        ref.entry = nullptr;
        index.prune(*entry);
      }
      if (newValue != nullptr) {
        Slots& entry = index.obtain(newKey);
        entry.add(node, posInField);
        ref.entry = &entry;
      }
    }

    if (change.entity) {
      node->record = change.entity;
    } else {
      table.order.remove(node, orderPos);
      table.ids.erase(node);
      delete node;
    }
  }
};

EntityStore::EntityStore() : impl_(std::make_unique<Impl>()) {}
EntityStore::~EntityStore() = default;

Record EntityStore::get(EntityType type, std::string_view id) const {
  const Node* n = impl_->find(type, id);
  return n ? n->record : nullptr;
}

bool EntityStore::has(EntityType type, std::string_view id) const { return impl_->find(type, id) != nullptr; }

std::vector<Record> EntityStore::all(EntityType type) const {
  const Table& table = impl_->tables[typeIndex(type)];
  std::vector<Record> out;
  out.reserve(table.order.live);
  for (const Node* n : table.order.items)
    if (n != nullptr) out.push_back(n->record);
  return out;
}

void EntityStore::forEach(EntityType type, const std::function<void(const Record&)>& visit) const {
  const Table& table = impl_->tables[typeIndex(type)];
  for (const Node* n : table.order.items)
    if (n != nullptr) visit(n->record);
}

std::size_t EntityStore::size(EntityType type) const { return impl_->tables[typeIndex(type)].ids.size(); }

std::vector<Record> EntityStore::list(EntityType type, std::string_view field, const FieldValue& value) const {
  auto fields = indexedFields(type);
  auto it = std::find(fields.begin(), fields.end(), field);
  if (it == fields.end()) return {};
  const FieldIndex& index = impl_->tables[typeIndex(type)].indexes[it - fields.begin()];
  const Slots* entry = index.find(IndexKey::of(value));
  if (entry == nullptr) return {};
  std::vector<Record> out;
  out.reserve(entry->live);
  for (const Node* n : entry->items)
    if (n != nullptr) out.push_back(n->record);
  return out;
}

std::uint64_t EntityStore::getVersion() const { return impl_->version; }

std::uint64_t EntityStore::getTypeVersion(EntityType type) const { return impl_->typeVersions[typeIndex(type)]; }

std::uint64_t EntityStore::getTypeVersion(std::string_view typeName) const {
  auto type = parseEntityType(typeName);
  return type ? getTypeVersion(*type) : 0;
}

EntityStore::Unsubscribe EntityStore::subscribe(Listener listener) {
  std::uint64_t id = impl_->listeners->add(std::move(listener));
  return [weak = std::weak_ptr<ListenerSet>(impl_->listeners), id] {
    if (auto set = weak.lock()) set->remove(id);
  };
}

void EntityStore::commit(std::span<const Change> changes) {
  if (changes.empty()) return;
  unsigned touched = 0;
  for (const Change& change : changes) {
    impl_->apply(change);
    touched |= 1u << typeIndex(change.type);
  }
  ++impl_->version;
  for (std::size_t t = 0; t < kTypeCount; ++t)
    if (touched & (1u << t)) ++impl_->typeVersions[t];
  // A listener may end the session and with it this store; hold the listeners, touch nothing else.
  std::shared_ptr<ListenerSet> listeners = impl_->listeners;
  listeners->notify();
}

}  // namespace vorsel

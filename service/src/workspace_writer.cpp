/*
 * Layers two in-memory maps over the workspace's rows in the transaction: written_ holds records
 * put since the last keep, and cache_ holds records read or kept earlier. Reads try written_, then
 * cache_, then the table. keep folds written_ into cache_ and remembers the version, and discard
 * drops written_ and returns the counter to that version.
 */
#include "sync.h"

#include "clock/clock.h"

namespace vorsel::service {

namespace json = boost::json;

Record WorkspaceWriter::get(EntityType type, std::string_view id) {
  std::string key = entityKey(type, id);
  if (auto it = written_.find(key); it != written_.end()) return it->second;
  if (auto it = cache_.find(key); it != cache_.end()) return it->second;
  auto row = tx_.queryOne("SELECT data FROM records WHERE workspace_id = ? AND entity = ? AND id = ?",
                          {workspaceId_, std::string(entityTypeName(type)), std::string(id)});
  Record record;
  if (row && !row->isNull(0)) {
    json::value v = json::parse(row->text(0));
    if (v.is_object()) record = makeRecord(std::move(v.get_object()));
  }
  // Misses are cached as empty Records, so asking again for an absent id skips the query.
  cache_.emplace(std::move(key), record);
  return record;
}

std::vector<Record> WorkspaceWriter::all(EntityType type) {
  std::map<std::string, Record> byId;
  for (const auto& row : tx_.query("SELECT id, data FROM records WHERE workspace_id = ? AND entity = ? AND data IS NOT NULL",
                                   {workspaceId_, std::string(entityTypeName(type))})) {
    json::value v = json::parse(row.text(1));
    if (v.is_object()) byId[row.text(0)] = makeRecord(std::move(v.get_object()));
  }
  std::string prefix = std::string(entityTypeName(type)) + ":";
  // cache_ is laid over the table rows first and written_ last, so the newest record for an id
  // wins; cached misses are skipped so they never blank out a row.
  for (const auto* layer : {&cache_, &written_})
    for (const auto& [key, record] : *layer)
      if (key.rfind(prefix, 0) == 0 && record) byId[key.substr(prefix.size())] = record;
  std::vector<Record> out;
  out.reserve(byId.size());
  for (auto& [id, r] : byId) out.push_back(std::move(r));
  return out;
}

void WorkspaceWriter::put(EntityType type, const Record& record) {
  std::string id(textOr(*record, "id"));
  std::string text = json::serialize(*record);
  std::optional<std::int64_t> deletedAt;
  if (auto d = textOf(*record, "deletedAt")) deletedAt = parseTimestamp(*d);
  ++version_;
  tx_.execute(
      "INSERT INTO records (workspace_id, entity, id, version, data, deleted_at, gone_at) VALUES (?, ?, ?, ?, ?, ?, NULL) "
      "ON CONFLICT (workspace_id, entity, id) DO UPDATE SET version = excluded.version, data = excluded.data, "
      "deleted_at = excluded.deleted_at, gone_at = NULL",
      {workspaceId_, std::string(entityTypeName(type)), id, version_, text,
       deletedAt ? DbValue(*deletedAt) : DbValue(nullptr)});
  written_[entityKey(type, id)] = record;
}

void WorkspaceWriter::keep() {
  for (auto& [key, record] : written_) cache_[key] = std::move(record);
  written_.clear();
  kept_ = version_;
}

// Rows already written stay in the transaction; only the overlay and the counter go back.
void WorkspaceWriter::discard() {
  written_.clear();
  version_ = kept_;
}

}  // namespace vorsel::service

/*
 * Backs the mutation store view with the records table of the open transaction: each read filters
 * by workspace, entity name and non-null data, and parses the stored JSON back into records. Each
 * write is one upsert that first bumps the view's version counter, so the version column orders
 * scan and list. Four reference columns mirror indexed fields so that list can match them in SQL.
 */
#include "sync.h"

#include "clock/clock.h"
#include "model/errors.h"

namespace vorsel::service {

namespace json = boost::json;

namespace {

// The column that holds an indexed reference field, or nullptr for a field that is not indexed.
const char* columnFor(EntityType type, std::string_view field) {
  // Checked first, so a field that shares one of these names but is not indexed for this entity
  // type gets no column.
  if (!isIndexedField(type, field)) return nullptr;
  if (field == "projectId") return "project_ref";
  if (field == "sectionId") return "section_ref";
  if (field == "parentId") return "parent_ref";
  if (field == "taskId") return "task_ref";
  return nullptr;
}

// The field's text when the type indexes the field and it holds text, otherwise SQL NULL, which a
// Null list query then matches.
DbValue refOf(EntityType type, const json::object& record, std::string_view field) {
  if (!isIndexedField(type, field)) return nullptr;
  if (auto t = textOf(record, field)) return std::string(*t);
  return nullptr;
}

}  // namespace

std::vector<Record> WorkspaceView::rows(std::string_view sql, const std::vector<DbValue>& params) const {
  std::vector<Record> out;
  for (const auto& row : tx_.query(sql, params)) {
    // A row whose JSON is not an object is dropped from the result.
    json::value v = json::parse(row.text(0));
    if (v.is_object()) out.push_back(makeRecord(std::move(v.get_object())));
  }
  return out;
}

Record WorkspaceView::get(EntityType type, std::string_view id) const {
  auto found = rows("SELECT data FROM records WHERE workspace_id = ? AND entity = ? AND id = ? AND data IS NOT NULL",
                    {workspaceId_, std::string(entityTypeName(type)), std::string(id)});
  return found.empty() ? Record() : found.front();
}

std::vector<Record> WorkspaceView::list(EntityType type, std::string_view field, const FieldValue& value) const {
  const char* column = columnFor(type, field);
  if (column == nullptr) return {};
  std::string entity(entityTypeName(type));
  std::string base = "SELECT data FROM records WHERE workspace_id = ? AND entity = ? AND data IS NOT NULL AND ";
  // The column names come from the fixed table above, never from the caller.
  if (value.kind() == FieldValue::Kind::Null)
    return rows(base + column + " IS NULL ORDER BY version", {workspaceId_, entity});
  if (value.kind() == FieldValue::Kind::Text)
    return rows(base + column + " = ? ORDER BY version", {workspaceId_, entity, std::string(value.text())});
  // Values of any other kind return no records.
  return {};
}

std::vector<Record> WorkspaceView::scan(EntityType type) const {
  return rows("SELECT data FROM records WHERE workspace_id = ? AND entity = ? AND data IS NOT NULL ORDER BY version",
              {workspaceId_, std::string(entityTypeName(type))});
}

void WorkspaceView::put(EntityType type, Record record) {
  // A null record, or one without a textual id, is refused before the version moves.
  auto id = record ? textOf(*record, "id") : std::nullopt;
  if (!id) throw VorselError(codes::kInternal, "A record without an id");
  std::optional<std::int64_t> deletedAt;
  if (auto d = textOf(*record, "deletedAt")) deletedAt = parseTimestamp(*d);
  // Bumped before the insert: a view opened at version 7 stores its first record as 8 and its
  // second as 9, and version() then reports 9.
  ++version_;
  // An existing row is overwritten whole under the new version, and gone_at is cleared either way.
  tx_.execute(
      "INSERT INTO records (workspace_id, entity, id, version, data, deleted_at, gone_at, project_ref, section_ref, "
      "parent_ref, task_ref) VALUES (?, ?, ?, ?, ?, ?, NULL, ?, ?, ?, ?) "
      "ON CONFLICT (workspace_id, entity, id) DO UPDATE SET version = excluded.version, data = excluded.data, "
      "deleted_at = excluded.deleted_at, gone_at = NULL, project_ref = excluded.project_ref, "
      "section_ref = excluded.section_ref, parent_ref = excluded.parent_ref, task_ref = excluded.task_ref",
      {workspaceId_, std::string(entityTypeName(type)), std::string(*id), version_, json::serialize(*record),
       deletedAt ? DbValue(*deletedAt) : DbValue(nullptr), refOf(type, *record, "projectId"),
       refOf(type, *record, "sectionId"), refOf(type, *record, "parentId"), refOf(type, *record, "taskId")});
}

void WorkspaceView::remove(EntityType, std::string_view) {
  throw VorselError(codes::kForbidden, "Records cannot be removed by a change");
}

}  // namespace vorsel::service

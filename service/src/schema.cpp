// The service's tables, the same on every backend but for the type of raw bytes.
#include "database.h"

namespace vorsel::service {

namespace {

// Every statement carries IF NOT EXISTS, so the script can run against an existing database on
// each start. It creates what is missing but never alters a table that already exists. The
// (purpose, subject) key of codes allows one stored code per purpose and subject. The unique
// records_by_version index forbids two records of one workspace sharing a version, which the sync
// code relies on when every write takes the workspace's next version. The @BLOB@ mark is the only
// backend-specific text.
const char* const kSchema = R"sql(
CREATE TABLE IF NOT EXISTS users (
  id TEXT PRIMARY KEY,
  email TEXT NOT NULL UNIQUE,
  username TEXT UNIQUE,
  name TEXT NOT NULL,
  password_hash TEXT NOT NULL,
  locale TEXT NOT NULL,
  timezone TEXT NOT NULL,
  avatar_version BIGINT,
  created_at BIGINT NOT NULL
);
CREATE TABLE IF NOT EXISTS sessions (
  token_hash TEXT PRIMARY KEY,
  user_id TEXT NOT NULL,
  created_at BIGINT NOT NULL,
  expires_at BIGINT NOT NULL
);
CREATE INDEX IF NOT EXISTS sessions_by_user ON sessions (user_id);
CREATE TABLE IF NOT EXISTS codes (
  purpose TEXT NOT NULL,
  subject TEXT NOT NULL,
  code_hash TEXT NOT NULL,
  payload TEXT,
  created_at BIGINT NOT NULL,
  expires_at BIGINT NOT NULL,
  attempts BIGINT NOT NULL,
  PRIMARY KEY (purpose, subject)
);
CREATE TABLE IF NOT EXISTS code_failures (
  subject TEXT NOT NULL,
  day BIGINT NOT NULL,
  failures BIGINT NOT NULL,
  PRIMARY KEY (subject, day)
);
CREATE TABLE IF NOT EXISTS reset_tokens (
  token_hash TEXT PRIMARY KEY,
  user_id TEXT NOT NULL,
  expires_at BIGINT NOT NULL
);
CREATE TABLE IF NOT EXISTS workspaces (
  id TEXT PRIMARY KEY,
  name TEXT NOT NULL,
  kind TEXT NOT NULL,
  owner_id TEXT NOT NULL,
  version BIGINT NOT NULL,
  horizon BIGINT NOT NULL,
  created_at BIGINT NOT NULL
);
CREATE TABLE IF NOT EXISTS members (
  workspace_id TEXT NOT NULL,
  user_id TEXT NOT NULL,
  role TEXT NOT NULL,
  PRIMARY KEY (workspace_id, user_id)
);
CREATE INDEX IF NOT EXISTS members_by_user ON members (user_id);
CREATE TABLE IF NOT EXISTS records (
  workspace_id TEXT NOT NULL,
  entity TEXT NOT NULL,
  id TEXT NOT NULL,
  version BIGINT NOT NULL,
  data TEXT,
  deleted_at BIGINT,
  gone_at BIGINT,
  project_ref TEXT,
  section_ref TEXT,
  parent_ref TEXT,
  task_ref TEXT,
  PRIMARY KEY (workspace_id, entity, id)
);
CREATE INDEX IF NOT EXISTS records_by_project ON records (workspace_id, entity, project_ref);
CREATE INDEX IF NOT EXISTS records_by_section ON records (workspace_id, entity, section_ref);
CREATE INDEX IF NOT EXISTS records_by_parent ON records (workspace_id, entity, parent_ref);
CREATE INDEX IF NOT EXISTS records_by_task ON records (workspace_id, entity, task_ref);
CREATE UNIQUE INDEX IF NOT EXISTS records_by_version ON records (workspace_id, version);
CREATE INDEX IF NOT EXISTS records_deleted ON records (deleted_at);
CREATE INDEX IF NOT EXISTS records_gone ON records (gone_at);
CREATE TABLE IF NOT EXISTS clients (
  user_id TEXT NOT NULL,
  client_id TEXT NOT NULL,
  last_seq BIGINT NOT NULL,
  PRIMARY KEY (user_id, client_id)
);
CREATE TABLE IF NOT EXISTS appearance (
  user_id TEXT PRIMARY KEY,
  version BIGINT NOT NULL,
  look TEXT NOT NULL,
  updated_at BIGINT NOT NULL
);
CREATE TABLE IF NOT EXISTS vault (
  user_id TEXT PRIMARY KEY,
  secret_hash TEXT NOT NULL,
  failed BIGINT NOT NULL,
  paused_until BIGINT NOT NULL
);
CREATE TABLE IF NOT EXISTS avatars (
  user_id TEXT PRIMARY KEY,
  version BIGINT NOT NULL,
  bytes @BLOB@ NOT NULL
);
CREATE TABLE IF NOT EXISTS client_errors (
  id TEXT PRIMARY KEY,
  user_id TEXT,
  address TEXT NOT NULL,
  message TEXT NOT NULL,
  stack TEXT NOT NULL,
  url TEXT NOT NULL,
  user_agent TEXT NOT NULL,
  created_at BIGINT NOT NULL
);
CREATE INDEX IF NOT EXISTS client_errors_by_time ON client_errors (created_at);
CREATE INDEX IF NOT EXISTS client_errors_by_address ON client_errors (address, created_at);
)sql";

}  // namespace

// Every "@BLOB@" is replaced by blobType. The SQLite backend passes "BLOB", turning "bytes @BLOB@
// NOT NULL" into "bytes BLOB NOT NULL". The search resumes at the position of the inserted text.
std::string serviceSchema(std::string_view blobType) {
  std::string out = kSchema;
  constexpr std::string_view kMark = "@BLOB@";
  for (auto at = out.find(kMark); at != std::string::npos; at = out.find(kMark, at))
    out.replace(at, kMark.size(), blobType);
  return out;
}

}  // namespace vorsel::service

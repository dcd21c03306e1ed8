#include "internal/longmemory/schema.h"

#include <array>

namespace velmar::longmemory {
namespace {

// The size is written out: a seventeenth statement fails to compile until it is raised, while a
// removed one would leave an empty view at the end of the list. The journal mode persists in the
// database file, but synchronous belongs to the connection and must be set on every open. Columns
// are NOT NULL throughout, so an unset time or error is stored as '', as StartJob does for
// finished_at.
constexpr std::array<std::string_view, 16> kStatements = {
    "PRAGMA journal_mode = WAL",
    "PRAGMA synchronous = NORMAL",
    R"(CREATE TABLE IF NOT EXISTS extraction_cursors (
  conversation_id TEXT NOT NULL,
  agent_id TEXT NOT NULL,
  through_message_id TEXT NOT NULL,
  through_created_at TEXT NOT NULL,
  updated_at TEXT NOT NULL,
  PRIMARY KEY (conversation_id, agent_id)
))",
    R"(CREATE TABLE IF NOT EXISTS stage1_outputs (
  rollout_id TEXT NOT NULL PRIMARY KEY,
  conversation_id TEXT NOT NULL,
  agent_id TEXT NOT NULL,
  workspace_path TEXT NOT NULL,
  source_revision INTEGER NOT NULL,
  from_message_id TEXT NOT NULL,
  through_message_id TEXT NOT NULL,
  through_message_time TEXT NOT NULL,
  raw_memory TEXT NOT NULL,
  rollout_summary TEXT NOT NULL,
  rollout_slug TEXT NOT NULL,
  has_direct_human INTEGER NOT NULL,
  direct_human_message_ids TEXT NOT NULL,
  usage_count INTEGER NOT NULL DEFAULT 0,
  last_used_at TEXT NOT NULL,
  created_at TEXT NOT NULL,
  source_updated_at TEXT NOT NULL,
  source_conversation_deleted_at TEXT NOT NULL,
  forgotten_at TEXT NOT NULL,
  UNIQUE (conversation_id, agent_id)
))",
    R"(CREATE TABLE IF NOT EXISTS phase2_selection (
  rollout_id TEXT NOT NULL PRIMARY KEY,
  source_revision INTEGER NOT NULL,
  selected_at TEXT NOT NULL
))",
    R"(CREATE TABLE IF NOT EXISTS rollout_usage_events (
  rollout_id TEXT NOT NULL,
  run_id TEXT NOT NULL,
  used_at TEXT NOT NULL,
  PRIMARY KEY (rollout_id, run_id)
))",
    R"(CREATE TABLE IF NOT EXISTS leases (
  kind TEXT NOT NULL,
  lease_key TEXT NOT NULL,
  owner TEXT NOT NULL,
  expires_at TEXT NOT NULL,
  PRIMARY KEY (kind, lease_key)
))",
    R"(CREATE TABLE IF NOT EXISTS jobs (
  id TEXT NOT NULL PRIMARY KEY,
  phase TEXT NOT NULL,
  job_key TEXT NOT NULL,
  status TEXT NOT NULL,
  error TEXT NOT NULL,
  started_at TEXT NOT NULL,
  finished_at TEXT NOT NULL
))",
    R"(CREATE TABLE IF NOT EXISTS phase2_state (
  state_key TEXT NOT NULL PRIMARY KEY,
  base_generation TEXT NOT NULL,
  candidate_fingerprint TEXT NOT NULL,
  attempt_count INTEGER NOT NULL,
  status TEXT NOT NULL,
  last_error TEXT NOT NULL,
  retry_after TEXT NOT NULL,
  updated_at TEXT NOT NULL
))",
    R"(CREATE TABLE IF NOT EXISTS phase2_agent_sessions (
  id TEXT NOT NULL PRIMARY KEY,
  model TEXT NOT NULL,
  status TEXT NOT NULL,
  iterations INTEGER NOT NULL DEFAULT 0,
  tool_calls INTEGER NOT NULL DEFAULT 0,
  compactions INTEGER NOT NULL DEFAULT 0,
  error TEXT NOT NULL,
  started_at TEXT NOT NULL,
  finished_at TEXT NOT NULL
))",
    R"(CREATE TABLE IF NOT EXISTS phase2_agent_events (
  session_id TEXT NOT NULL,
  sequence INTEGER NOT NULL,
  event_type TEXT NOT NULL,
  iteration INTEGER NOT NULL DEFAULT 0,
  text TEXT NOT NULL,
  tool_call_id TEXT NOT NULL,
  tool_name TEXT NOT NULL,
  arguments_json TEXT NOT NULL,
  is_error INTEGER NOT NULL DEFAULT 0,
  created_at TEXT NOT NULL,
  PRIMARY KEY (session_id, sequence)
))",
    R"(CREATE TABLE IF NOT EXISTS metadata (
  key TEXT NOT NULL PRIMARY KEY,
  value TEXT NOT NULL,
  updated_at TEXT NOT NULL
))",
    "CREATE INDEX IF NOT EXISTS idx_stage1_scope ON stage1_outputs (workspace_path, source_updated_at, rollout_id)",
    "CREATE INDEX IF NOT EXISTS idx_stage1_usage ON stage1_outputs (usage_count, last_used_at, source_updated_at, rollout_id)",
    "CREATE INDEX IF NOT EXISTS idx_memory_jobs_phase_started ON jobs (phase, started_at, id)",
    "CREATE INDEX IF NOT EXISTS idx_phase2_agent_sessions_started ON phase2_agent_sessions (started_at, id)",
};

}  // namespace

// The span refers to the constant array above, whose views point at string literals, so it stays
// valid for the whole run and the caller owns nothing.
std::span<const std::string_view> memorySchemaStatements() { return kStatements; }

}  // namespace velmar::longmemory

#include "internal/store/schema.h"

#include <array>

namespace velmar::store {
namespace {

constexpr std::array<std::string_view, 69> kSchema = {
    // clang-format off
    "PRAGMA journal_mode = WAL",
    "PRAGMA synchronous = NORMAL",

    // ---- tables ----
    "CREATE TABLE IF NOT EXISTS conversations ("
    "id TEXT NOT NULL PRIMARY KEY, "
    "value_json TEXT NOT NULL, "
    "workspace_path TEXT NOT NULL, "
    "updated_at TEXT NOT NULL, "
    "created_at TEXT NOT NULL"
    ")",

    "CREATE TABLE IF NOT EXISTS employees ("
    "id TEXT NOT NULL PRIMARY KEY, "
    "value_json TEXT NOT NULL, "
    "status TEXT NOT NULL, "
    "role TEXT NOT NULL, "
    "team_id TEXT NOT NULL, "
    "conversation_id TEXT NOT NULL, "
    "updated_at TEXT NOT NULL, "
    "created_at TEXT NOT NULL"
    ")",

    "CREATE TABLE IF NOT EXISTS messages ("
    "id TEXT NOT NULL PRIMARY KEY, "
    "conversation_id TEXT NOT NULL, "
    "agent_id TEXT NOT NULL, "
    "role TEXT NOT NULL, "
    "run_id TEXT NOT NULL, "
    "value_json TEXT NOT NULL, "
    "created_at TEXT NOT NULL"
    ")",

    "CREATE TABLE IF NOT EXISTS conversation_turns ("
    "id TEXT NOT NULL PRIMARY KEY, "
    "conversation_id TEXT NOT NULL, "
    "agent_id TEXT NOT NULL, "
    "status TEXT NOT NULL, "
    "value_json TEXT NOT NULL, "
    "created_at TEXT NOT NULL"
    ")",

    // sequence is the rowid: one counter over all conversations, never reused (AUTOINCREMENT).
    "CREATE TABLE IF NOT EXISTS conversation_items ("
    "sequence INTEGER PRIMARY KEY AUTOINCREMENT, "
    "id TEXT NOT NULL UNIQUE, "
    "conversation_id TEXT NOT NULL, "
    "turn_id TEXT NOT NULL, "
    "run_id TEXT NOT NULL, "
    "kind TEXT NOT NULL, "
    "value_json TEXT NOT NULL, "
    "created_at TEXT NOT NULL"
    ")",

    "CREATE TABLE IF NOT EXISTS agent_context_compactions ("
    "conversation_id TEXT NOT NULL, "
    "agent_id TEXT NOT NULL, "
    "value_json TEXT NOT NULL, "
    "compacted_at TEXT NOT NULL, "
    "PRIMARY KEY (conversation_id, agent_id)"
    ")",

    "CREATE TABLE IF NOT EXISTS agent_inbox_messages ("
    "id TEXT NOT NULL PRIMARY KEY, "
    "conversation_id TEXT NOT NULL, "
    "agent_id TEXT NOT NULL, "
    "employee_id TEXT NOT NULL, "
    "role TEXT NOT NULL, "
    "source TEXT NOT NULL, "
    "mode TEXT NOT NULL, "
    "value_json TEXT NOT NULL, "
    "available_at TEXT NOT NULL, "
    "created_at TEXT NOT NULL"
    ")",

    "CREATE TABLE IF NOT EXISTS mailbox_messages ("
    "id TEXT NOT NULL PRIMARY KEY, "
    "source_message_id TEXT NOT NULL, "
    "conversation_id TEXT NOT NULL, "
    "group_id TEXT NOT NULL, "
    "scope TEXT NOT NULL, "
    "value_json TEXT NOT NULL, "
    "created_at TEXT NOT NULL"
    ")",

    "CREATE TABLE IF NOT EXISTS mailbox_receipts ("
    "message_id TEXT NOT NULL, "
    "conversation_id TEXT NOT NULL, "
    "agent_id TEXT NOT NULL, "
    "state TEXT NOT NULL, "
    "claim_id TEXT NOT NULL, "
    "claimed_at TEXT NOT NULL, "
    "read_at TEXT NOT NULL, "
    "PRIMARY KEY (message_id, agent_id)"
    ")",

    "CREATE TABLE IF NOT EXISTS runs ("
    "id TEXT NOT NULL PRIMARY KEY, "
    "conversation_id TEXT NOT NULL, "
    "agent_id TEXT NOT NULL, "
    "status TEXT NOT NULL, "
    "value_json TEXT NOT NULL, "
    "created_at TEXT NOT NULL"
    ")",

    "CREATE TABLE IF NOT EXISTS permission_records ("
    "id TEXT NOT NULL PRIMARY KEY, "
    "value_json TEXT NOT NULL, "
    "status TEXT NOT NULL, "
    "run_id TEXT NOT NULL, "
    "conversation_id TEXT NOT NULL, "
    "agent_id TEXT NOT NULL, "
    "created_at TEXT NOT NULL, "
    "resolved_at TEXT NOT NULL"
    ")",

    "CREATE TABLE IF NOT EXISTS message_notices ("
    "id TEXT NOT NULL PRIMARY KEY, "
    "value_json TEXT NOT NULL, "
    "status TEXT NOT NULL, "
    "scope TEXT NOT NULL, "
    "conversation_id TEXT NOT NULL, "
    "target_type TEXT NOT NULL, "
    "target_id TEXT NOT NULL, "
    "agent_id TEXT NOT NULL, "
    "created_at TEXT NOT NULL"
    ")",

    "CREATE TABLE IF NOT EXISTS chairman_todos ("
    "id TEXT NOT NULL PRIMARY KEY, "
    "value_json TEXT NOT NULL, "
    "status TEXT NOT NULL, "
    "priority TEXT NOT NULL, "
    "assignee_employee_id TEXT NOT NULL, "
    "created_at TEXT NOT NULL, "
    "updated_at TEXT NOT NULL"
    ")",

    "CREATE TABLE IF NOT EXISTS team_tasks ("
    "id TEXT NOT NULL PRIMARY KEY, "
    "value_json TEXT NOT NULL, "
    "team_id TEXT NOT NULL, "
    "conversation_id TEXT NOT NULL, "
    "status TEXT NOT NULL, "
    "priority TEXT NOT NULL, "
    "assignee_employee_id TEXT NOT NULL, "
    "revision INTEGER NOT NULL, "
    "created_at TEXT NOT NULL, "
    "updated_at TEXT NOT NULL"
    ")",

    "CREATE TABLE IF NOT EXISTS team_task_agent_plans ("
    "task_id TEXT NOT NULL, "
    "employee_id TEXT NOT NULL, "
    "value_json TEXT NOT NULL, "
    "revision INTEGER NOT NULL, "
    "updated_at TEXT NOT NULL, "
    "PRIMARY KEY (task_id, employee_id)"
    ")",

    "CREATE TABLE IF NOT EXISTS reminder_tasks ("
    "id TEXT NOT NULL PRIMARY KEY, "
    "value_json TEXT NOT NULL, "
    "status TEXT NOT NULL, "
    "schedule_type TEXT NOT NULL, "
    "conversation_id TEXT NOT NULL, "
    "target_agent_id TEXT NOT NULL, "
    "target_employee_id TEXT NOT NULL, "
    "next_remind_at TEXT NOT NULL, "
    "created_at TEXT NOT NULL, "
    "updated_at TEXT NOT NULL"
    ")",

    "CREATE TABLE IF NOT EXISTS audio_recordings ("
    "id TEXT NOT NULL PRIMARY KEY, "
    "value_json TEXT NOT NULL, "
    "status TEXT NOT NULL, "
    "started_at TEXT NOT NULL, "
    "updated_at TEXT NOT NULL"
    ")",

    "CREATE TABLE IF NOT EXISTS audio_recording_segments ("
    "id TEXT NOT NULL PRIMARY KEY, "
    "recording_id TEXT NOT NULL, "
    "segment_index INTEGER NOT NULL, "
    "value_json TEXT NOT NULL, "
    "created_at TEXT NOT NULL"
    ")",

    "CREATE TABLE IF NOT EXISTS events ("
    "id TEXT NOT NULL PRIMARY KEY, "
    "run_id TEXT NOT NULL, "
    "conversation_id TEXT NOT NULL, "
    "type TEXT NOT NULL, "
    "value_json TEXT NOT NULL, "
    "created_at TEXT NOT NULL"
    ")",

    "CREATE TABLE IF NOT EXISTS observability_cleanup_outbox ("
    "id TEXT NOT NULL PRIMARY KEY, "
    "run_id TEXT NOT NULL, "
    "turn_id TEXT NOT NULL, "
    "conversation_id TEXT NOT NULL, "
    "created_at TEXT NOT NULL"
    ")",

    "CREATE TABLE IF NOT EXISTS friend_messages ("
    "id TEXT NOT NULL PRIMARY KEY, "
    "account_user_id TEXT NOT NULL, "
    "friend_user_id TEXT NOT NULL, "
    "direction TEXT NOT NULL, "
    "content TEXT NOT NULL, "
    "status TEXT NOT NULL, "
    "created_at TEXT NOT NULL, "
    "updated_at TEXT NOT NULL"
    ")",

    "CREATE TABLE IF NOT EXISTS social_group_messages ("
    "id TEXT NOT NULL PRIMARY KEY, "
    "account_user_id TEXT NOT NULL, "
    "group_id TEXT NOT NULL, "
    "sender_kind TEXT NOT NULL, "
    "sender_id TEXT NOT NULL, "
    "sender_owner_user_id TEXT NOT NULL, "
    "sender_name TEXT NOT NULL, "
    "target_agent_id TEXT NOT NULL, "
    "direction TEXT NOT NULL, "
    "content TEXT NOT NULL, "
    "status TEXT NOT NULL, "
    "created_at TEXT NOT NULL, "
    "updated_at TEXT NOT NULL"
    ")",

    "CREATE TABLE IF NOT EXISTS social_attachments ("
    "id TEXT NOT NULL, "
    "account_user_id TEXT NOT NULL, "
    "message_id TEXT NOT NULL, "
    "message_kind TEXT NOT NULL, "
    "target_id TEXT NOT NULL, "
    "kind TEXT NOT NULL, "
    "name TEXT NOT NULL, "
    "media_type TEXT NOT NULL, "
    "size_bytes INTEGER NOT NULL, "
    "sha256 TEXT NOT NULL, "
    "local_path TEXT NOT NULL, "
    "status TEXT NOT NULL, "
    "expires_at TEXT NOT NULL, "
    "created_at TEXT NOT NULL, "
    "updated_at TEXT NOT NULL, "
    "PRIMARY KEY (account_user_id, id)"
    ")",

    // ---- indexes ----
    "CREATE INDEX IF NOT EXISTS idx_messages_conversation_created "
        "ON messages (conversation_id, created_at, id)",
    "CREATE INDEX IF NOT EXISTS idx_messages_agent_created "
        "ON messages (conversation_id, agent_id, created_at, id)",
    "CREATE INDEX IF NOT EXISTS idx_agent_inbox_target_available "
        "ON agent_inbox_messages (conversation_id, agent_id, available_at, created_at, id)",
    "CREATE INDEX IF NOT EXISTS idx_mailbox_messages_conversation_created "
        "ON mailbox_messages (conversation_id, created_at, id)",
    "CREATE INDEX IF NOT EXISTS idx_mailbox_receipts_agent_state "
        "ON mailbox_receipts (conversation_id, agent_id, state, message_id)",
    "CREATE INDEX IF NOT EXISTS idx_mailbox_receipts_claim ON mailbox_receipts (claim_id)",
    "CREATE INDEX IF NOT EXISTS idx_conversation_turns_page "
        "ON conversation_turns (conversation_id, agent_id, created_at, id)",
    "CREATE INDEX IF NOT EXISTS idx_conversation_items_stream "
        "ON conversation_items (conversation_id, sequence)",
    "CREATE INDEX IF NOT EXISTS idx_conversation_items_turn_sequence "
        "ON conversation_items (conversation_id, turn_id, sequence)",
    "CREATE INDEX IF NOT EXISTS idx_employees_team_role ON employees (team_id, role, status)",
    "CREATE INDEX IF NOT EXISTS idx_employees_conversation ON employees (conversation_id)",
    "CREATE INDEX IF NOT EXISTS idx_runs_conversation_created ON runs (conversation_id, created_at, id)",
    "CREATE INDEX IF NOT EXISTS idx_runs_agent_created ON runs (conversation_id, agent_id, created_at, id)",
    "CREATE INDEX IF NOT EXISTS idx_runs_status_created ON runs (status, created_at, id)",
    "CREATE INDEX IF NOT EXISTS idx_permission_records_status_created "
        "ON permission_records (status, created_at, id)",
    "CREATE INDEX IF NOT EXISTS idx_message_notices_status_target "
        "ON message_notices (status, target_type, target_id, conversation_id)",
    "CREATE INDEX IF NOT EXISTS idx_message_notices_conversation "
        "ON message_notices (conversation_id, created_at, id)",
    "CREATE INDEX IF NOT EXISTS idx_chairman_todos_status "
        "ON chairman_todos (status, priority, created_at, id)",
    "CREATE INDEX IF NOT EXISTS idx_chairman_todos_assignee "
        "ON chairman_todos (assignee_employee_id, status, created_at, id)",
    "CREATE INDEX IF NOT EXISTS idx_team_tasks_team_status "
        "ON team_tasks (team_id, status, priority, updated_at, id)",
    "CREATE INDEX IF NOT EXISTS idx_team_tasks_conversation "
        "ON team_tasks (conversation_id, status, updated_at, id)",
    "CREATE INDEX IF NOT EXISTS idx_team_tasks_assignee "
        "ON team_tasks (assignee_employee_id, status, updated_at, id)",
    "CREATE INDEX IF NOT EXISTS idx_team_task_agent_plans_task "
        "ON team_task_agent_plans (task_id, updated_at, employee_id)",
    "CREATE INDEX IF NOT EXISTS idx_reminder_tasks_due ON reminder_tasks (status, next_remind_at, id)",
    "CREATE INDEX IF NOT EXISTS idx_reminder_tasks_target "
        "ON reminder_tasks (conversation_id, target_agent_id, target_employee_id, status)",
    "CREATE INDEX IF NOT EXISTS idx_audio_recordings_status_started "
        "ON audio_recordings (status, started_at, id)",
    "CREATE INDEX IF NOT EXISTS idx_audio_recording_segments_recording "
        "ON audio_recording_segments (recording_id, segment_index, id)",
    "CREATE INDEX IF NOT EXISTS idx_events_run_created ON events (run_id, created_at, id)",
    "CREATE INDEX IF NOT EXISTS idx_friend_messages_friend_created "
        "ON friend_messages (account_user_id, friend_user_id, created_at, id)",
    "CREATE INDEX IF NOT EXISTS idx_social_group_messages_group_created "
        "ON social_group_messages (account_user_id, group_id, created_at, id)",
    "CREATE INDEX IF NOT EXISTS idx_social_attachments_message "
        "ON social_attachments (account_user_id, message_kind, message_id, created_at, id)",
    "CREATE INDEX IF NOT EXISTS idx_social_attachments_pending "
        "ON social_attachments (status, expires_at, id)",
    "CREATE INDEX IF NOT EXISTS idx_conversation_turns_conversation_created "
        "ON conversation_turns (conversation_id, created_at, id)",
    "CREATE INDEX IF NOT EXISTS idx_conversation_turns_unfinished "
        "ON conversation_turns (conversation_id, agent_id, status, created_at, id) "
        "WHERE " VELMAR_SQL_TURN_UNFINISHED,
    "CREATE INDEX IF NOT EXISTS idx_runs_conversation_turn ON runs (conversation_id, " VELMAR_SQL_RUN_TURN_ID ")",
    "CREATE INDEX IF NOT EXISTS idx_runs_unfinished ON runs (conversation_id) WHERE " VELMAR_SQL_RUN_UNFINISHED,
    "CREATE INDEX IF NOT EXISTS idx_runs_finished_state ON runs (" VELMAR_SQL_RUN_TURN_ID ", "
        VELMAR_SQL_RUN_STATE_OF("value_json") ", conversation_id) WHERE " VELMAR_SQL_RUN_FINISHED,
    "CREATE INDEX IF NOT EXISTS idx_conversation_turns_state "
        "ON conversation_turns (id, " VELMAR_SQL_RUN_STATE_OF("value_json") ")",
    "CREATE INDEX IF NOT EXISTS idx_messages_run_created ON messages (run_id, created_at, id)",
    "CREATE INDEX IF NOT EXISTS idx_employees_participant_active "
        "ON employees (" VELMAR_SQL_EMPLOYEE_PARTICIPANT_ID ", created_at, id) WHERE status = 'active'",
    "CREATE INDEX IF NOT EXISTS idx_team_tasks_handed_out "
        "ON team_tasks (conversation_id, assignee_employee_id) WHERE " VELMAR_SQL_TEAM_TASK_HANDED_OUT,
    "CREATE INDEX IF NOT EXISTS idx_team_tasks_board "
        "ON team_tasks (team_id, " VELMAR_SQL_TEAM_TASK_BOARD_ORDER_OF("") ", status, assignee_employee_id)",
    // The unread summary reads every unread notice oldest first: in index order, without a sort.
    "CREATE INDEX IF NOT EXISTS idx_message_notices_status_created ON message_notices (status, created_at, id)",
    // The reminder list reads its rows soonest first: in index order, without sorting whole rows
    // (a long list's rows outgrow the page cache and the sort spills to a temporary file).
    "CREATE INDEX IF NOT EXISTS idx_reminder_tasks_next ON reminder_tasks (next_remind_at, id)",
    // clang-format on
};

// A missing initializer would leave an empty statement at the end rather than fail to compile.
static_assert([] {
  // Runs in the compiler, over the whole list and not just its end, so an entry written as an
  // empty literal is found as well. It also guards against a forgotten comma: neighbouring string
  // literals are joined, so two statements would silently become one and the list would be an
  // entry short. With 69 statements and one comma missing, 68 initializers remain and the last
  // element is left empty. The joining itself is wanted within an entry, where a statement is
  // spread over several literals and macros; the comma alone marks its end, and each piece must
  // bring its own spaces.
  for (std::string_view statement : kSchema) {
    // An element without an initializer is a default string_view of length 0, which is what this
    // test finds. If 69 were raised to 70 without a new statement, kSchema[69] would be such an
    // element and the build would stop. The remedy is to make the size and the list agree,
    // whichever of the two was changed. Removing an entry therefore needs the size lowered as
    // well.
    if (statement.empty()) return false;
  }
  // Reaching this point proves that each entry has some text, not that the text is valid SQL: a
  // misspelt column or a missing bracket shows when SQLite prepares the statement. Nor does it
  // check the indexes against the queries they serve. A partial index, one with a WHERE clause, is
  // used when the query's own conditions imply that clause, and an index on an expression when the
  // query contains the same expression. The shared VELMAR_SQL macros spell those pieces here, so
  // changing one alters the index definition for new databases, while an index that already exists
  // under that name stays as it was.
  return true;
}());

}  // namespace

std::span<const std::string_view> SchemaStatements() { return kSchema; }

}  // namespace velmar::store

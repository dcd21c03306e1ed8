/*
 * Drives the SQLite store through real database files in temporary folders, covering opening,
 * schema, transactions, log checkpoints, cancelled waits and reads beside a held writer. Many
 * results are checked from outside as well, by running the SQLite command line on the file, so a
 * test sees what another program would see. The concurrent tests steer their threads with pairs of
 * promises: one is set from inside a transaction once the writer is held, the other lets that
 * transaction finish. Error texts are compared in full, so rewording a message in the store means
 * changing it here too.
 */
#include "internal/store/sqlite_store.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <array>
#include <atomic>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <future>
#include <mutex>
#include <sstream>
#include <string>
#include <thread>
#include <tuple>
#include <utility>
#include <vector>

#include "internal/store/errors.h"
#include "internal/store/log_checkpointer.h"
#include "internal/store/schema.h"
#include "internal/store/store_test_util.h"
#include "tests/support/state_wait.h"

namespace velmar::store {
namespace {

using testing::OpenStore;
using testing::RunSqliteCli;
using testing::TempDir;

// Splits command line output so that it can be compared with a vector. The newline at the very end
// adds no empty element: "a\nb\n" gives {"a", "b"}.
std::vector<std::string> Lines(const std::string& text) {
  std::vector<std::string> lines;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}

// Runs the test body with the working folder set to dir, and restores it afterwards.
class ScopedChdir {
 public:
  // old_ is filled in the initialiser list, before the body changes the folder; read any later it
  // would hold dir itself.
  explicit ScopedChdir(const std::filesystem::path& dir) : old_(std::filesystem::current_path()) {
    std::filesystem::current_path(dir);
  }
  // Tests declare this object after their TempDir, so it is destroyed first and the process has
  // left the folder by the time the TempDir goes.
  ~ScopedChdir() { std::filesystem::current_path(old_); }

 private:
  std::filesystem::path old_;
};

TEST(OpenStoreTest, BlankPathMeansStateDbInTheWorkingFolder) {
  for (const std::string blank : {"", "   ", " \t\n"}) {
    // A new folder for each spelling: in a shared one the state.db of the first round would
    // satisfy the check of the later rounds.
    TempDir dir;
    ScopedChdir in_dir(dir.path());
    auto store = NewSQLiteStoreWithConfig(blank, "");
    ASSERT_TRUE(store) << "'" << blank << "': " << store.error().Text();
    EXPECT_TRUE(std::filesystem::exists(dir.path() / "state.db")) << "'" << blank << "'";
    EXPECT_TRUE((*store)->Close());
  }
}

TEST(OpenStoreTest, PathIsUsedAsGivenWithItsBlanks) {
  TempDir dir;
  ScopedChdir in_dir(dir.path());
  // One leading blank in an otherwise real name. Only a path made up entirely of blanks falls back
  // to state.db; here trimming would create "my.db" and fail the next check.
  auto store = NewSQLiteStoreWithConfig(" my.db", "");
  ASSERT_TRUE(store) << store.error().Text();
  EXPECT_TRUE(std::filesystem::exists(dir.path() / " my.db"));
  EXPECT_FALSE(std::filesystem::exists(dir.path() / "state.db"));
}

TEST(OpenStoreTest, MissingFoldersAreCreated) {
  TempDir dir;
  // With a known umask the expected mode must come from the store's own request: folders asked for
  // with 0777 would end up as 0755 and fail below. The umask belongs to the whole process, so it
  // is put back before the first ASSERT, which could leave the test early.
  const mode_t old_umask = ::umask(022);
  const std::filesystem::path db = dir.path() / "a" / "b" / "state.db";
  auto store = NewSQLiteStoreWithConfig(db.string(), "");
  ::umask(old_umask);
  ASSERT_TRUE(store) << store.error().Text();
  EXPECT_TRUE(std::filesystem::exists(db));
  // Both levels are checked, because the folder in between has to be as private as the one that
  // holds the database.
  for (const auto& folder : {dir.path() / "a", dir.path() / "a" / "b"}) {
    struct stat st {};
    ASSERT_EQ(::stat(folder.c_str(), &st), 0) << folder;
    // The mask drops the file type bits, which stat returns in the same field.
    EXPECT_EQ(st.st_mode & 0777, 0700u) << folder;
  }
}

TEST(OpenStoreTest, FolderThatCannotBeCreatedFailsTheOpening) {
  TempDir dir;
  // The temporary stream is destroyed at the end of the statement, so the file is written and
  // closed before the store looks at it.
  std::ofstream(dir.File("file")) << "not a folder";
  const std::string db = dir.File("file/sub/state.db");
  auto store = NewSQLiteStoreWithConfig(db, "");
  ASSERT_FALSE(store);
  // The message names the component that is in the way, not the whole folder path that was asked
  // for.
  EXPECT_EQ(store.error().Text(), "mkdir " + dir.File("file") + ": not a directory");
}

TEST(OpenStoreTest, FileThatIsNotADatabaseFailsTheOpening) {
  TempDir dir;
  // The content matters: SQLite takes an empty file for a new database, whereas 4096 bytes without
  // its header are refused.
  std::ofstream(dir.File("state.db")) << std::string(4096, 'x');
  auto store = NewSQLiteStoreWithConfig(dir.File("state.db"), "");
  ASSERT_FALSE(store);
  EXPECT_EQ(store.error().Text(), "file is not a database");
}

TEST(OpenStoreTest, CloseIsIdempotentAndEndsEveryOperation) {
  // A default-constructed store behaves like a closed one: Close succeeds and operations return
  // the same error as after a real Close.
  SQLiteStore never_opened;
  EXPECT_TRUE(never_opened.Close());
  auto list = never_opened.ListObservabilityCleanup(base::Context::Background(), 10);
  ASSERT_FALSE(list);
  EXPECT_EQ(list.error().Text(), "sql: database is closed");

  TempDir dir;
  auto store = OpenStore(dir.File("state.db"));
  ASSERT_NE(store, nullptr);
  EXPECT_TRUE(store->Close());
  // The second Close has nothing left to close and must still report success.
  EXPECT_TRUE(store->Close());
  auto after = store->AckObservabilityCleanup(base::Context::Background(), "x");
  ASSERT_FALSE(after);
  EXPECT_EQ(after.error().Text(), "sql: database is closed");
}

// What another program sees in the file: the schema is the contract of every later reader.
class SchemaTest : public ::testing::Test {
 protected:
  // Leaves behind a finished file with no store open on it, so each test of the fixture looks at
  // the schema purely from outside.
  void SetUp() override {
    db_ = dir_.File("state.db");
    auto store = OpenStore(db_);
    ASSERT_NE(store, nullptr);
    ASSERT_TRUE(store->Close());
  }
  TempDir dir_;
  std::string db_;
};

TEST_F(SchemaTest, VersionAndJournalMode) {
  EXPECT_EQ(RunSqliteCli(db_, "PRAGMA user_version;"), "3\n");
  // WAL mode is recorded in the database file itself, so a separate process sees it without
  // setting anything.
  EXPECT_EQ(RunSqliteCli(db_, "PRAGMA journal_mode;"), "wal\n");
  // Counts every statement of the schema, so adding or removing one means changing this number
  // along with the tables or indexes listed below.
  EXPECT_EQ(SchemaStatements().size(), 69u);
}

// Every column is TEXT NOT NULL unless written "name:INTEGER"; `sequence` alone may be NULL (it is
// the rowid). pk lists the primary key's columns in key order.
struct TableSpec {
  std::string name;
  std::string columns;
  std::vector<std::string> pk;
};
// The order is part of the expectation: tables stand in the order of their creation and columns in
// the order of their declaration. A new table belongs at the position where the schema creates it,
// not simply at the end.
const std::vector<TableSpec> kTables = {
    {"conversations", "id value_json workspace_path updated_at created_at", {"id"}},
    {"employees", "id value_json status role team_id conversation_id updated_at created_at", {"id"}},
    {"messages", "id conversation_id agent_id role run_id value_json created_at", {"id"}},
    {"conversation_turns", "id conversation_id agent_id status value_json created_at", {"id"}},
    {"conversation_items",
     "sequence:INTEGER id conversation_id turn_id run_id kind value_json created_at",
     {"sequence"}},
    {"agent_context_compactions",
     "conversation_id agent_id value_json compacted_at",
     {"conversation_id", "agent_id"}},
    {"agent_inbox_messages",
     "id conversation_id agent_id employee_id role source mode value_json available_at created_at",
     {"id"}},
    {"mailbox_messages", "id source_message_id conversation_id group_id scope value_json created_at", {"id"}},
    {"mailbox_receipts",
     "message_id conversation_id agent_id state claim_id claimed_at read_at",
     {"message_id", "agent_id"}},
    {"runs", "id conversation_id agent_id status value_json created_at", {"id"}},
    {"permission_records",
     "id value_json status run_id conversation_id agent_id created_at resolved_at",
     {"id"}},
    {"message_notices",
     "id value_json status scope conversation_id target_type target_id agent_id created_at",
     {"id"}},
    {"chairman_todos", "id value_json status priority assignee_employee_id created_at updated_at", {"id"}},
    {"team_tasks",
     "id value_json team_id conversation_id status priority assignee_employee_id revision:INTEGER created_at "
     "updated_at",
     {"id"}},
    {"team_task_agent_plans",
     "task_id employee_id value_json revision:INTEGER updated_at",
     {"task_id", "employee_id"}},
    {"reminder_tasks",
     "id value_json status schedule_type conversation_id target_agent_id target_employee_id next_remind_at "
     "created_at updated_at",
     {"id"}},
    {"audio_recordings", "id value_json status started_at updated_at", {"id"}},
    {"audio_recording_segments", "id recording_id segment_index:INTEGER value_json created_at", {"id"}},
    {"events", "id run_id conversation_id type value_json created_at", {"id"}},
    {"observability_cleanup_outbox", "id run_id turn_id conversation_id created_at", {"id"}},
    {"friend_messages",
     "id account_user_id friend_user_id direction content status created_at updated_at",
     {"id"}},
    {"social_group_messages",
     "id account_user_id group_id sender_kind sender_id sender_owner_user_id sender_name target_agent_id "
     "direction content status created_at updated_at",
     {"id"}},
    {"social_attachments",
     "id account_user_id message_id message_kind target_id kind name media_type size_bytes:INTEGER sha256 "
     "local_path status expires_at created_at updated_at",
     {"account_user_id", "id"}},
};

TEST_F(SchemaTest, TablesInCreationOrder) {
  std::string want;
  for (const auto& t : kTables) want += t.name + "\n";
  // In a freshly created file the rowids of sqlite_master follow the order of creation. The name
  // filter leaves out SQLite's internal tables.
  EXPECT_EQ(RunSqliteCli(db_,
                         "SELECT name FROM sqlite_master WHERE type = 'table' AND name NOT LIKE 'sqlite_%' "
                         "ORDER BY rowid;"),
            want);
}

// Rebuilds from kTables the text that the command line prints, one line per column with "|"
// between the fields. The agent_id of mailbox_receipts, for example, becomes
// "mailbox_receipts|agent_id|TEXT|1|2".
TEST_F(SchemaTest, ColumnsTypesNotNullAndPrimaryKeys) {
  std::string want;
  for (const auto& t : kTables) {
    std::istringstream cols(t.columns);
    for (std::string col; cols >> col;) {
      std::string type = "TEXT";
      // "revision:INTEGER" is split into the type "INTEGER" and the name "revision". The type has
      // to be copied out first, since resize cuts it off.
      if (auto colon = col.find(':'); colon != std::string::npos) {
        type = col.substr(colon + 1);
        col.resize(colon);
      }
      const auto pk = std::find(t.pk.begin(), t.pk.end(), col);
      // SQLite numbers key columns from 1 and gives 0 to the others. With the key {"task_id",
      // "employee_id"}, employee_id is at offset 1 and gets 2, while value_json is not found and
      // gets 0.
      const int pk_pos = pk == t.pk.end() ? 0 : static_cast<int>(pk - t.pk.begin()) + 1;
      const int not_null = col == "sequence" ? 0 : 1;
      want += t.name + "|" + col + "|" + type + "|" + std::to_string(not_null) + "|" +
              std::to_string(pk_pos) + "\n";
    }
  }
  EXPECT_EQ(RunSqliteCli(db_,
                         "SELECT m.name, p.name, p.type, p.\"notnull\", p.pk "
                         "FROM sqlite_master m, pragma_table_info(m.name) p "
                         "WHERE m.type = 'table' AND m.name NOT LIKE 'sqlite_%' ORDER BY m.rowid, p.cid;"),
            want);
}

TEST_F(SchemaTest, NoForeignKeysAndItemIDsUnique) {
  // The join yields one row per foreign key column of any table, so a count of zero covers the
  // whole schema.
  EXPECT_EQ(RunSqliteCli(db_,
                         "SELECT count(*) FROM sqlite_master m, pragma_foreign_key_list(m.name) f "
                         "WHERE m.type = 'table';"),
            "0\n");
  // The UNIQUE of conversation_items.id is its one automatic unique index beside the idx_ ones.
  EXPECT_EQ(RunSqliteCli(db_,
                         "SELECT group_concat(i.name) FROM pragma_index_list('conversation_items') l, "
                         "pragma_index_info(l.name) i WHERE l.\"unique\" = 1;"),
            "id\n");
}

TEST_F(SchemaTest, IndexesInCreationOrderWithTheirColumns) {
  const std::vector<std::string> want = {
      "idx_messages_conversation_created|messages|conversation_id,created_at,id",
      "idx_messages_agent_created|messages|conversation_id,agent_id,created_at,id",
      "idx_agent_inbox_target_available|agent_inbox_messages|conversation_id,agent_id,available_at,created_"
      "at,id",
      "idx_mailbox_messages_conversation_created|mailbox_messages|conversation_id,created_at,id",
      "idx_mailbox_receipts_agent_state|mailbox_receipts|conversation_id,agent_id,state,message_id",
      "idx_mailbox_receipts_claim|mailbox_receipts|claim_id",
      "idx_conversation_turns_page|conversation_turns|conversation_id,agent_id,created_at,id",
      "idx_conversation_items_stream|conversation_items|conversation_id,sequence",
      "idx_conversation_items_turn_sequence|conversation_items|conversation_id,turn_id,sequence",
      "idx_employees_team_role|employees|team_id,role,status",
      "idx_employees_conversation|employees|conversation_id",
      "idx_runs_conversation_created|runs|conversation_id,created_at,id",
      "idx_runs_agent_created|runs|conversation_id,agent_id,created_at,id",
      "idx_runs_status_created|runs|status,created_at,id",
      "idx_permission_records_status_created|permission_records|status,created_at,id",
      "idx_message_notices_status_target|message_notices|status,target_type,target_id,conversation_id",
      "idx_message_notices_conversation|message_notices|conversation_id,created_at,id",
      "idx_chairman_todos_status|chairman_todos|status,priority,created_at,id",
      "idx_chairman_todos_assignee|chairman_todos|assignee_employee_id,status,created_at,id",
      "idx_team_tasks_team_status|team_tasks|team_id,status,priority,updated_at,id",
      "idx_team_tasks_conversation|team_tasks|conversation_id,status,updated_at,id",
      "idx_team_tasks_assignee|team_tasks|assignee_employee_id,status,updated_at,id",
      "idx_team_task_agent_plans_task|team_task_agent_plans|task_id,updated_at,employee_id",
      "idx_reminder_tasks_due|reminder_tasks|status,next_remind_at,id",
      "idx_reminder_tasks_target|reminder_tasks|conversation_id,target_agent_id,target_employee_id,status",
      "idx_audio_recordings_status_started|audio_recordings|status,started_at,id",
      "idx_audio_recording_segments_recording|audio_recording_segments|recording_id,segment_index,id",
      "idx_events_run_created|events|run_id,created_at,id",
      "idx_friend_messages_friend_created|friend_messages|account_user_id,friend_user_id,created_at,id",
      "idx_social_group_messages_group_created|social_group_messages|account_user_id,group_id,created_at,id",
      "idx_social_attachments_message|social_attachments|account_user_id,message_kind,message_id,created_at,"
      "id",
      "idx_social_attachments_pending|social_attachments|status,expires_at,id",
      "idx_conversation_turns_conversation_created|conversation_turns|conversation_id,created_at,id",
      "idx_conversation_turns_unfinished|conversation_turns|conversation_id,agent_id,status,created_at,id",
      "idx_runs_conversation_turn|runs|conversation_id",  // and the turn ID in the JSON
      "idx_runs_unfinished|runs|conversation_id",
      "idx_runs_finished_state|runs|conversation_id",        // after the turn ID and the state in the JSON
      "idx_conversation_turns_state|conversation_turns|id",  // and the state in the JSON
      "idx_messages_run_created|messages|run_id,created_at,id",
      "idx_employees_participant_active|employees|created_at,id",  // after the participant ID in the JSON
      "idx_team_tasks_handed_out|team_tasks|conversation_id,assignee_employee_id",
      "idx_team_tasks_board|team_tasks|team_id,updated_at,id,status,assignee_employee_id",  // and the order's
      "idx_message_notices_status_created|message_notices|status,created_at,id",
      "idx_reminder_tasks_next|reminder_tasks|next_remind_at,id",
  };
  ASSERT_EQ(want.size(), 44u);
  // Every index but the automatic ones of UNIQUE and composite keys is named idx_.
  EXPECT_EQ(RunSqliteCli(db_,
                         "SELECT count(*) FROM sqlite_master WHERE type = 'index' AND sql IS NOT NULL "
                         "AND name NOT LIKE 'idx\\_%' ESCAPE '\\';"),
            "0\n");
  // The inner ORDER BY seqno puts the columns in key order before they are joined. That order
  // decides which queries an index can serve, so a swap of two columns has to fail here.
  EXPECT_EQ(
      Lines(RunSqliteCli(db_,
                         "SELECT m.name, m.tbl_name, (SELECT group_concat(name, ',') FROM "
                         "(SELECT name FROM pragma_index_info(m.name) ORDER BY seqno)) "
                         "FROM sqlite_master m WHERE m.type = 'index' AND m.name LIKE 'idx\\_%' ESCAPE '\\' "
                         "ORDER BY m.rowid;")),
      want);
}

TEST(ReopenTest, KeepsRowsAndRunsTheSchemaAgain) {
  TempDir dir;
  const std::string db = dir.File("state.db");
  {
    auto store = OpenStore(db);
    ASSERT_NE(store, nullptr);
    // The five values follow the column order of the table: id, value_json, workspace_path,
    // updated_at, created_at. The same order comes back from SELECT * further down.
    ASSERT_TRUE(store->WithConnection(base::Context::Background(), [](Connection& conn) {
      return conn.Exec("INSERT INTO conversations VALUES ('conv-1', '{\"id\":\"conv-1\"}', '/w', 'u', 'c')");
    }));
  }  // closed by its destructor
  // An index lost outside the program comes back at the next opening.
  RunSqliteCli(db, "DROP INDEX idx_runs_status_created;");

  // The first round has to bring back the dropped index; the second starts from a complete schema
  // and shows that running it again does no harm.
  for (int i = 0; i < 2; ++i) {
    auto store = OpenStore(db);
    ASSERT_NE(store, nullptr);
    ASSERT_TRUE(store->Close());
  }
  EXPECT_EQ(RunSqliteCli(db, "SELECT * FROM conversations;"), "conv-1|{\"id\":\"conv-1\"}|/w|u|c\n");
  EXPECT_EQ(RunSqliteCli(db, "SELECT count(*) FROM sqlite_master WHERE name = 'idx_runs_status_created';"),
            "1\n");
  // The version stays the same however often the file is opened.
  EXPECT_EQ(RunSqliteCli(db, "PRAGMA user_version;"), "3\n");
}

TEST(TransactionTest, FailureRollsBackAndSuccessCommits) {
  TempDir dir;
  auto store = OpenStore(dir.File("state.db"));
  ASSERT_NE(store, nullptr);
  // The ID is the single parameter, so inserting the same ID twice is enough to break the primary
  // key.
  const char* insert = "INSERT INTO events VALUES (?, 'run-1', 'conv-1', 'assistant.message', '{}', '')";

  auto failed = store->WithTransaction(base::Context::Background(), [&](Transaction& tx) -> base::Status {
    // This row goes in without error and must still be gone afterwards; the count of 1 in the next
    // transaction shows that it is.
    VELMAR_TRY(tx.Exec(insert, {"evt-1"}));
    VELMAR_TRY(tx.Exec(insert, {"evt-1"}));  // duplicate: fails the whole transaction
    return base::Ok();
  });
  ASSERT_FALSE(failed);
  EXPECT_EQ(failed.error().Text(), "UNIQUE constraint failed: events.id");

  // The callback may return a value instead of a bare status; WithTransaction hands it on after
  // the commit.
  auto counted =
      store->WithTransaction(base::Context::Background(), [&](Transaction& tx) -> base::Result<int64_t> {
        VELMAR_TRY(tx.Exec(insert, {"evt-2"}));
        int64_t n = 0;
        // The query runs inside the open transaction and so sees its uncommitted evt-2. A count of
        // 2 would mean that evt-1 had survived the rollback.
        VELMAR_TRY(tx.Query("SELECT count(*) FROM events", {}, [&](const Row& row) {
          n = row.Int64(0);
          return base::Ok();
        }));
        return n;
      });
  ASSERT_TRUE(counted) << counted.error().Text();
  EXPECT_EQ(*counted, 1);
  ASSERT_TRUE(store->Close());
  // Read from the file after Close, which shows that evt-2 was really committed and not just
  // visible to its own transaction.
  EXPECT_EQ(RunSqliteCli(dir.File("state.db"), "SELECT id FROM events;"), "evt-2\n");
}

TEST(TransactionTest, WritesQueuedBehindABusyWriterShareOneCommitAndAFailedOneLeavesTheOthers) {
  TempDir dir;
  auto store = OpenStore(dir.File("state.db"));
  ASSERT_NE(store, nullptr);
  std::mutex mu;
  std::vector<std::string> ends;  // the statements that end a transaction
  // Installed after the opening, so the statements that set up the schema are not recorded. Writes
  // run on several threads, hence the lock. COMMIT and ROLLBACK must match in full, so a ROLLBACK
  // TO some savepoint is not counted as the end of a transaction.
  store->SetStatementTrace([&](std::string_view sql) {
    std::lock_guard lock(mu);
    if (sql.starts_with("BEGIN") || sql == "COMMIT" || sql == "ROLLBACK") ends.emplace_back(sql);
  });
  const char* insert = "INSERT INTO events VALUES (?, 'run-1', 'conv-1', 'assistant.message', '{}', '')";
  const auto write = [&](std::vector<std::string> ids) {
    return store->WithTransaction(base::Context::Background(), [&](Transaction& tx) -> base::Status {
      for (const std::string& id : ids) VELMAR_TRY(tx.Exec(insert, {id}));
      return base::Ok();
    });
  };

  // inside tells the test that the holder is in its transaction, release lets it go on. Without
  // the first, a write could get ahead of the holder and there would be no queue to test.
  std::promise<void> inside;
  std::promise<void> release;
  auto holder = std::async(std::launch::async, [&] {
    return store->WithTransaction(base::Context::Background(), [&](Transaction& tx) -> base::Status {
      VELMAR_TRY(tx.Exec(insert, {"evt-0"}));
      inside.set_value();
      release.get_future().wait();
      return base::Ok();
    });
  });
  inside.get_future().wait();
  // The second write's own first row goes in before its duplicate fails it: only that write undoes.
  const std::vector<std::vector<std::string>> writes = {{"evt-1"}, {"evt-2", "evt-1"}, {"evt-3"}};
  std::vector<std::future<base::Status>> queued;
  // Each write is seen in the queue before the next one starts, which fixes their order. {"evt-1"}
  // therefore runs before {"evt-2", "evt-1"}, and it is the second that meets the duplicate.
  for (size_t i = 0; i < writes.size(); ++i) {
    // i is captured by value, since the loop changes it while the tasks are still running.
    queued.push_back(std::async(std::launch::async, [&, i] { return write(writes[i]); }));
    while (store->QueuedWrites() != i + 1) std::this_thread::yield();
  }
  // Up to here nothing has been committed: the holder and all three writes are waiting.
  release.set_value();
  ASSERT_TRUE(holder.get());
  EXPECT_TRUE(queued[0].get());
  auto failed = queued[1].get();
  ASSERT_FALSE(failed);
  EXPECT_EQ(failed.error().Text(), "UNIQUE constraint failed: events.id");
  EXPECT_TRUE(queued[2].get());
  // Taken off once all four writes have returned, so that ends can be read without the lock.
  store->SetStatementTrace(nullptr);
  // Four writes, one of them failed, and still a single pair: the queue joined the holder's
  // transaction. A separate batch would add a second BEGIN and COMMIT, and a failure that undid
  // everything would show as ROLLBACK.
  EXPECT_EQ(ends, (std::vector<std::string>{"BEGIN IMMEDIATE", "COMMIT"}));
  ASSERT_TRUE(store->Close());
  // evt-2 is missing although its insert succeeded, because its write failed at the next row.
  // evt-3, queued behind the failure, is there.
  EXPECT_EQ(RunSqliteCli(dir.File("state.db"), "SELECT id FROM events ORDER BY id;"),
            "evt-0\nevt-1\nevt-3\n");
}

TEST(LogCheckpointTest, ALongLogIsCopiedIntoTheDatabaseWhileTheStoreStaysOpen) {
  TempDir dir;
  const std::string path = dir.File("state.db");
  auto store = OpenStore(path);
  ASSERT_NE(store, nullptr);
  // Measures the main database file alone. In WAL mode a commit goes to the log beside it, so this
  // size grows only when a checkpoint copies pages over.
  const auto file_size = [&] { return std::filesystem::file_size(path); };
  const auto before = file_size();
  // Some 1,300 pages of 4 KB in one commit: past the log length at which a checkpoint is due.
  const std::string value(4000, 'x');
  ASSERT_TRUE(store->WithTransaction(base::Context::Background(), [&](Transaction& tx) -> base::Status {
    for (int i = 0; i < 1300; ++i) {
      VELMAR_TRY(tx.Exec("INSERT INTO events VALUES (?, 'run-1', 'conv-1', 'tool.started', ?, '')",
                         {"evt-" + std::to_string(i), value}));
    }
    return base::Ok();
  }));
  const auto deadline = std::chrono::steady_clock::now() + testsupport::kStateWait;
  // Polls, because the copying need not be over when the commit returns. The store must stay open
  // meanwhile: closing the last connection makes SQLite copy the log anyway, which would hide a
  // missing checkpoint. The bound counts the values alone, 1300 * 4000 = 5,200,000 bytes, and so
  // lies below the real growth.
  while (file_size() < before + 1300 * 4000 && std::chrono::steady_clock::now() < deadline) {
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  EXPECT_GE(file_size(), before + 1300 * 4000) << "the log was never checkpointed";
  // The rows must still be readable through the open store once their pages have moved from the
  // log to the database.
  auto counted =
      store->WithReader(base::Context::Background(), [](Connection& conn) -> base::Result<int64_t> {
        int64_t n = 0;
        VELMAR_TRY(conn.Query("SELECT count(*) FROM events", {}, [&](const Row& row) {
          n = row.Int64(0);
          return base::Ok();
        }));
        return n;
      });
  ASSERT_TRUE(counted) << counted.error().Text();
  EXPECT_EQ(*counted, 1300);
}

TEST(LogCheckpointTest, TheLogStopsGrowingWhileReadsOverlapOneAnother) {
  TempDir dir;
  const std::string path = dir.File("state.db");
  auto store = OpenStore(path);
  ASSERT_NE(store, nullptr);
  // Two readers taking turns, so that a read is always under way: the log is never free of
  // readers, as on a busy store.
  std::atomic<bool> writing{true};
  // Uses connections of its own, outside the store, as another program would. Any error ends the
  // loop and comes out through the future at the end of the test.
  auto reads = std::async(std::launch::async, [&]() -> base::Status {
    std::array<Connection, 2> readers;
    for (auto& reader : readers) {
      VELMAR_ASSIGN_OR_RETURN(reader, Connection::Open(path, Connection::Options{.read_only = true}));
    }
    std::array<bool, 2> open{false, false};
    // k alternates between 0 and 1, and each reader ends its old read only when its turn comes
    // round again. In the third round, for example, reader 0 commits and begins anew while reader
    // 1 still holds the read it began in the second.
    for (size_t k = 0; writing.load(); k ^= 1) {
      if (open[k]) VELMAR_TRY(readers[k].Exec("COMMIT"));
      VELMAR_TRY(readers[k].Exec("BEGIN"));
      // A plain BEGIN takes no snapshot yet; this first SELECT is what makes the reader hold on to
      // the log.
      VELMAR_TRY(readers[k].Query("SELECT count(*) FROM events", {}, [](const Row&) { return base::Ok(); }));
      open[k] = true;
    }
    return base::Ok();
  });
  // About three times the length at which the log is started again, in commits of some 100 pages.
  const int rows = (3 * LogCheckpointer::kResetPages / 100 + 1) * 100;
  const std::string value(4000, 'x');
  for (int first = 0; first < rows; first += 100) {
    ASSERT_TRUE(store->WithTransaction(base::Context::Background(), [&](Transaction& tx) -> base::Status {
      for (int i = first; i < first + 100; ++i) {
        VELMAR_TRY(tx.Exec("INSERT INTO events VALUES (?, 'run-1', 'conv-1', 'tool.started', ?, '')",
                           {"evt-" + std::to_string(i), value}));
      }
      return base::Ok();
    }));
  }
  // Started again from its beginning, the file keeps its length: a little over the reset length,
  // far below what was written.
  const std::string log = path + "-wal";
  // Twice the reset length in pages of 4096 bytes. At roughly a page per row, more than three
  // times the reset length is written, so a log that was never started again would go past this
  // bound.
  const auto bound = static_cast<std::uintmax_t>(2 * LogCheckpointer::kResetPages) * 4096;
  EXPECT_LT(std::filesystem::file_size(log), bound) << "the log kept every write";
  // The log was measured while the readers were still taking turns; only now are they told to
  // stop.
  writing = false;
  auto read = reads.get();
  EXPECT_TRUE(read) << read.error().Text();
  // Starting the log again must not cost a row, so the count is taken from outside over everything
  // written.
  EXPECT_EQ(RunSqliteCli(path, "SELECT count(*) FROM events;"), std::to_string(rows) + "\n");
}

TEST(ConnectionLockTest, AWaiterWhoseContextEndsGivesUp) {
  TempDir dir;
  auto store = OpenStore(dir.File("state.db"));
  ASSERT_NE(store, nullptr);

  // A transaction holds the connection until the test lets it finish.
  std::promise<void> inside;
  std::promise<void> finish;
  auto holder = std::async(std::launch::async, [&] {
    return store->WithTransaction(base::Context::Background(), [&](Transaction&) -> base::Status {
      inside.set_value();
      finish.get_future().wait();
      return base::Ok();
    });
  });
  inside.get_future().wait();

  auto [ctx, cancel] = base::WithCancel(base::Context::Background());
  // The waiter gets its own copy of the context, while cancel stays with the test. The write
  // cannot start, as the holder is still inside its transaction.
  auto waiter = std::async(std::launch::async,
                           [&, ctx = ctx] { return store->CreateConversation(ctx, {.ID = "conv-late"}); });
  // Declared after the futures, so that it runs before they wait: a failed assertion below lets
  // the holder finish and ends the test instead of leaving it waiting for ever.
  struct LetHolderFinish {
    std::promise<void>& finish;
    bool done = false;
    void operator()() {
      // exchange lets just the first call through. The test calls this itself and the destructor
      // calls it again, and a second set_value on the same promise would throw.
      if (!std::exchange(done, true)) finish.set_value();
    }
    ~LetHolderFinish() { (*this)(); }
  } let_holder_finish{finish};
  // Running into the timeout is the expected outcome: the write is waiting for the connection.
  EXPECT_EQ(waiter.wait_for(std::chrono::milliseconds(50)), std::future_status::timeout);
  cancel();
  // The holder has not been released yet, so only the cancelled context can end the wait. The ten
  // seconds merely keep a failure from hanging the test.
  ASSERT_EQ(waiter.wait_for(std::chrono::seconds(10)), std::future_status::ready);
  auto got = waiter.get();
  ASSERT_FALSE(got);
  EXPECT_EQ(got.error().Text(), "context canceled");
  EXPECT_TRUE(base::Is(got.error(), base::kCanceled));

  // Released before the listing, so that the connection is free and a write that had stayed in the
  // queue would get its chance to run.
  let_holder_finish();
  ASSERT_TRUE(holder.get());
  auto after = store->ListConversations(base::Context::Background());
  ASSERT_TRUE(after) << after.error().Text();
  EXPECT_TRUE(after->empty()) << "the write given up never ran";
}


// A transaction holding the writer, with one conversation written and not yet committed.
class ReadConnectionTest : public ::testing::Test {
 protected:
  void SetUp() override {
    store_ = OpenStore(dir_.File("state.db"));
    ASSERT_NE(store_, nullptr);
    ASSERT_TRUE(store_->CreateConversation(ctx_, {.ID = "conv-old", .Title = "旧"}));
  }
  void TearDown() override {
    // The future is valid only between HoldWriter and Commit. A test that stops early in between
    // is tidied up here: the transaction is allowed to finish before the members are destroyed.
    if (holder_.valid()) {
      finish_.set_value();
      EXPECT_TRUE(holder_.get());
    }
  }

  // Starts the transaction: it runs sql, then waits for Commit.
  void HoldWriter(const std::string& sql) {
    holder_ = std::async(std::launch::async, [this, sql] {
      return store_->WithTransaction(base::Context::Background(), [&](Transaction& tx) -> base::Status {
        VELMAR_TRY(tx.Exec(sql));
        inside_.set_value();
        finish_.get_future().wait();
        return base::Ok();
      });
    });
    inside_.get_future().wait();
  }
  // Lets the held transaction finish and waits for its result. get() leaves holder_ invalid, which
  // tells TearDown that nothing remains to be released.
  base::Status Commit() {
    finish_.set_value();
    return holder_.get();
  }

  // The order matters: members are destroyed from the last to the first, so holder_ goes before
  // the promises and the store that its task uses.
  TempDir dir_;
  base::Context ctx_;
  std::unique_ptr<SQLiteStore> store_;
  std::promise<void> inside_;
  std::promise<void> finish_;
  std::future<base::Status> holder_;
};

TEST_F(ReadConnectionTest, ReadsSeeWhatHasCommittedWhileTheWriterIsHeld) {
  HoldWriter("INSERT INTO conversations VALUES ('conv-new', '{\"id\":\"conv-new\"}', '', 'u', 'c')");
  // The reads run on a thread of their own, so that one blocked by the writer shows up as a
  // timeout with a message.
  auto reads = std::async(std::launch::async, [&] {
    return std::tuple(store_->GetConversation(ctx_, "conv-old"), store_->GetConversation(ctx_, "conv-new"),
                      store_->ListConversations(ctx_));
  });
  ASSERT_EQ(reads.wait_for(std::chrono::seconds(10)), std::future_status::ready) << "a read waited for the writer";
  auto [old_one, new_one, listed] = reads.get();
  ASSERT_TRUE(old_one) << old_one.error().Text();
  EXPECT_EQ(old_one->Title, "旧");
  // The row exists in the open transaction but is not committed, so readers get the same answer as
  // for an ID that was never written.
  ASSERT_FALSE(new_one);
  EXPECT_TRUE(base::Is(new_one.error(), ErrNotFound));
  ASSERT_TRUE(listed) << listed.error().Text();
  ASSERT_EQ(listed->size(), 1u);
  EXPECT_EQ(listed->front().ID, "conv-old");

  ASSERT_TRUE(Commit());
  // A read started after the commit sees the new row; no reader stays on an older snapshot.
  auto committed = store_->GetConversation(ctx_, "conv-new");
  ASSERT_TRUE(committed) << committed.error().Text();
  auto listed_after = store_->ListConversations(ctx_);
  ASSERT_TRUE(listed_after) << listed_after.error().Text();
  EXPECT_EQ(listed_after->size(), 2u);
}

TEST_F(ReadConnectionTest, TheStreamVersionRisesOnlyOnceTheRowHasCommitted) {
  const std::optional<uint64_t> before = store_->ConversationStreamVersion();
  HoldWriter("INSERT INTO conversation_items (id, conversation_id, turn_id, run_id, kind, value_json, created_at) "
             "VALUES ('item-1', 'conv-old', '', '', 'message', '{}', 'c')");
  // The insert has already run inside the open transaction, yet the version must not move: whoever
  // reads on a change would not find the row yet.
  EXPECT_EQ(store_->ConversationStreamVersion(), before);
  ASSERT_TRUE(Commit());
  // The version is optional, and the next line dereferences it.
  ASSERT_TRUE(before);
  EXPECT_EQ(store_->ConversationStreamVersion(), *before + 1);
}

TEST_F(ReadConnectionTest, AReadConnectionRefusesToWrite) {
  // The refusal comes from SQLite itself, as its error text shows, and does not depend on what the
  // callback tries to run.
  auto wrote = store_->WithReader(ctx_, [](Connection& conn) {
    return conn.Exec("DELETE FROM conversations");
  });
  ASSERT_FALSE(wrote);
  EXPECT_EQ(wrote.error().Text(), "attempt to write a readonly database");
  EXPECT_TRUE(store_->GetConversation(ctx_, "conv-old"));
}

// An in-memory database is the writer's alone: its reads run over the writer.
TEST(InMemoryStoreTest, ReadsWhatItWrote) {
  TempDir dir;
  ScopedChdir in_dir(dir.path());
  // Each connection to ":memory:" would get an empty database of its own, so a read on a separate
  // connection would not find the conversation written below. Working in the temporary folder
  // keeps a file of that name, should one be created, out of the way.
  auto store = NewSQLiteStoreWithConfig(":memory:", "");
  ASSERT_TRUE(store) << store.error().Text();
  const base::Context ctx;
  ASSERT_TRUE((*store)->CreateConversation(ctx, {.ID = "conv-1", .Title = "内存"}));
  auto got = (*store)->GetConversation(ctx, "conv-1");
  ASSERT_TRUE(got) << got.error().Text();
  EXPECT_EQ(got->Title, "内存");
  EXPECT_TRUE((*store)->Close());
}

}  // namespace
}  // namespace velmar::store

// Trivial turns end to end: 50 agents of one team are fed chat messages at once, from 50 threads,
// through the server's gateway; each turn is claimed, its run created and handed to the run
// tracker, run by the run engine against an in-process model that answers one word at once, and
// finished in the store, after which the tracker starts the agent's next turn. Printed: turns per
// second from the first delivery to the last finished run (goal: at least 1,000).
//
// Against it, the floor that SQLite itself sets: the very rows those turns left in state.db
// (messages, stream items, turns, runs, events) inserted again into an empty database of the same
// schema, one autocommit statement each, plus the five updates each turn makes (its claim, the
// run's and the turn's start, their completion), in one run on one thread. Printed as turns per
// second of those writes and as the ratio of the end-to-end time to it.
//
// Usage: velmar_bench_turn_throughput [turns per agent]  (20 by default: 1,000 turns)
#include <sqlite3.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "internal/assembly/local_api.h"
#include "internal/assembly/messaging_core.h"
#include "internal/base/context.h"
#include "internal/events/memory_bus.h"
#include "internal/platform/memory_credential_store.h"
#include "internal/runtime/runtime.h"
#include "internal/store/sqlite_store.h"
#include "tests/support/temp_dir.h"

namespace velmar {
namespace {

using Clock = std::chrono::steady_clock;

constexpr int kAgents = 50;
constexpr const char* kConversation = "conv-bench";
// The tables a turn writes rows into, and the updates it makes per turn.
constexpr const char* kTurnTables[] = {"messages", "conversation_items", "conversation_turns", "runs", "events"};
constexpr int kUpdatesPerTurn = 5;

[[noreturn]] void Die(const std::string& what) {
  std::fprintf(stderr, "turn_throughput: %s\n", what.c_str());
  std::exit(1);
}

void Must(const base::Status& st, const char* what) {
  if (!st) Die(std::string(what) + ": " + st.error().Text());
}

double Since(Clock::time_point start) { return std::chrono::duration<double>(Clock::now() - start).count(); }

// A model that answers "好" at once.
class OneWordModel final : public llm::Client {
 public:
  base::Result<std::unique_ptr<llm::Stream>> Stream(const base::Context&, const llm::Request&) override {
    return std::unique_ptr<llm::Stream>(std::make_unique<OneWord>());
  }

 private:
  class OneWord final : public llm::Stream {
   public:
    base::Result<llm::Chunk> Recv() override {
      switch (next_++) {
        case 0:
          return llm::Chunk{.Type = std::string(llm::kChunkText), .Text = "好"};
        case 1:
          return llm::Chunk{.Type = std::string(llm::kChunkDone), .Usage = {{"prompt_tokens", 10}, {"completion_tokens", 1}}};
        default:
          return base::Fail(llm::kEndOfStream);
      }
    }
    base::Status Close() override { return base::Ok(); }

   private:
    int next_ = 0;
  };
};

// Counts finished runs, each once the program's notice service has taken its notice (the work the
// program does for every finished run); Wait returns once n have finished.
class FinishedRuns final : public runcontract::RunNoticeSink {
 public:
  explicit FinishedRuns(std::shared_ptr<runcontract::RunNoticeSink> notices) : notices_(std::move(notices)) {}

  base::Status RunFinished(const base::Context& ctx, const domain::Conversation& conversation,
                           const domain::Run& run) override {
    base::Status noticed = notices_->RunFinished(ctx, conversation, run);
    {
      std::lock_guard lock(mu_);
      ++finished_;
      if (run.Status != domain::kRunCompleted) ++unsuccessful_;
    }
    cv_.notify_all();
    return noticed;
  }
  void Wait(int n) {
    std::unique_lock lock(mu_);
    cv_.wait(lock, [&] { return finished_ >= n; });
  }
  int Unsuccessful() {
    std::lock_guard lock(mu_);
    return unsuccessful_;
  }

 private:
  std::shared_ptr<runcontract::RunNoticeSink> notices_;
  std::mutex mu_;  // guards the counts
  std::condition_variable cv_;
  int finished_ = 0;
  int unsuccessful_ = 0;
};

std::string Agent(int i) { return "p" + std::to_string(100 + i).substr(1); }

// The end-to-end part: the seconds all turns took.
double RunTurns(const testsupport::TempDir& dir, int per_agent) {
  const base::Context ctx;
  std::shared_ptr<store::SQLiteStore> state = [&] {
    auto opened = store::NewSQLiteStoreWithConfig(dir.File("state.db"), dir.File("config.yaml"),
                                                  std::make_shared<platform::MemoryCredentialStore>());
    if (!opened) Die("store: " + opened.error().Text());
    return std::shared_ptr<store::SQLiteStore>(std::move(*opened));
  }();
  domain::Conversation team;
  team.ID = kConversation;
  team.Kind = "team";
  team.Title = "bench";
  team.WorkspacePath = dir.File("workspace");
  for (int i = 0; i < kAgents; ++i) {
    team.Participants.push_back({.ID = Agent(i), .EmployeeID = "e" + Agent(i), .Type = "004", .Name = Agent(i)});
    domain::Employee e{.ID = "e" + Agent(i), .Name = Agent(i), .Role = "employee"};
    e.RuntimeConfig = domain::EmployeeRuntimeConfig{.SystemPrompt = "回答一个字。"};
    Must(state->CreateEmployee(ctx, e), "employee");
  }
  Must(state->CreateConversation(ctx, team), "conversation");

  auto bus = std::make_shared<events::MemoryBus>();
  const assembly::MessagingCore messaging = assembly::NewMessagingCore(state);
  auto finished = std::make_shared<FinishedRuns>(messaging.Notices);
  resources::SkillEnvironment skills;
  skills.HomeDir = [&dir] { return std::optional<std::string>(dir.File("home")); };
  std::ostringstream discarded;
  auto engine = std::make_shared<runtime::Runtime>(
      runtime::RuntimeOptions{.LLM = std::make_shared<OneWordModel>(),
                              .Tools = std::make_shared<const toolapi::StaticRegistry>(),
                              .Stores = runtime::RuntimeStores::Of(state),
                              .Events = bus,
                              .LiveEvents = bus,
                              .EventLog = state,
                              .Inbox = messaging.Inbox,
                              .Notices = finished,
                              .ContextWindow = 128000,  // no catalog look-up
                              .ModelDefaults = {.Model = "bench/one-word"},
                              .SkillEnvironment = &skills,
                              .Logger = logging::NewLogger("error", "text", &discarded)});
  auto server = assembly::LocalAPI::New({.Store = state,
                                         .Bus = bus,
                                         .Engine = engine,
                                         .Messaging = messaging,
                                         .Logger = logging::NewLogger("error", "text", &discarded)});

  const auto start = Clock::now();
  std::vector<std::thread> feeders;
  for (int i = 0; i < kAgents; ++i) {
    feeders.emplace_back([&, agent = Agent(i)] {
      for (int n = 0; n < per_agent; ++n) {
        auto delivered = server->Gateway()->DeliverUserMessage(
            ctx, kConversation, agent, "", {{.Type = "text", .Text = "第 " + std::to_string(n) + " 件"}}, "default");
        if (!delivered) Die("deliver: " + delivered.error().Text());
      }
    });
  }
  for (std::thread& t : feeders) t.join();
  finished->Wait(kAgents * per_agent);
  const double seconds = Since(start);
  if (finished->Unsuccessful() != 0) Die(std::to_string(finished->Unsuccessful()) + " runs did not complete");

  auto [bound, release] = base::WithTimeout(ctx, std::chrono::seconds(10));
  Must(server->ShutdownTrackedRuns(bound), "shutdown");
  server.reset();
  Must(state->Close(), "close");
  return seconds;
}

// ---- The SQLite floor ----

struct Db {
  sqlite3* handle = nullptr;
  explicit Db(const std::string& path) {
    if (sqlite3_open(path.c_str(), &handle) != SQLITE_OK) Die("open " + path);
  }
  ~Db() { sqlite3_close(handle); }
  void Exec(const std::string& sql) const {
    char* err = nullptr;
    if (sqlite3_exec(handle, sql.c_str(), nullptr, nullptr, &err) != SQLITE_OK) Die(sql + ": " + (err ? err : ""));
  }
  sqlite3_stmt* Prepare(const std::string& sql) const {
    sqlite3_stmt* st = nullptr;
    if (sqlite3_prepare_v2(handle, sql.c_str(), -1, &st, nullptr) != SQLITE_OK) Die(sql + ": " + sqlite3_errmsg(handle));
    return st;
  }
  void Step(sqlite3_stmt* st) const {
    if (sqlite3_step(st) != SQLITE_DONE) Die(std::string("step: ") + sqlite3_errmsg(handle));
    sqlite3_reset(st);
    sqlite3_clear_bindings(st);
  }
};

// One stored row: its table and its column values as text (NULL kept as null).
struct Row {
  std::string table;
  std::vector<std::optional<std::string>> values;
};

std::vector<Row> ReadRows(const Db& db, const char* table) {
  std::vector<Row> rows;
  sqlite3_stmt* st = db.Prepare(std::string("SELECT * FROM ") + table);
  while (sqlite3_step(st) == SQLITE_ROW) {
    Row row{table, {}};
    for (int c = 0; c < sqlite3_column_count(st); ++c) {
      const unsigned char* text = sqlite3_column_text(st, c);
      row.values.push_back(text ? std::optional<std::string>(reinterpret_cast<const char*>(text)) : std::nullopt);
    }
    rows.push_back(std::move(row));
  }
  sqlite3_finalize(st);
  return rows;
}

// The seconds that inserting the rows the turns left, and updating as each turn does, take.
double RawWrites(const testsupport::TempDir& dir, int turns) {
  std::vector<Row> rows;
  std::vector<std::string> schema;
  {
    const Db source(dir.File("state.db"));
    for (const char* table : kTurnTables) {
      auto read = ReadRows(source, table);
      std::printf("  %-20s %6.2f rows a turn\n", table, static_cast<double>(read.size()) / turns);
      rows.insert(rows.end(), read.begin(), read.end());
    }
    sqlite3_stmt* st = source.Prepare(
        "SELECT sql FROM sqlite_master WHERE sql IS NOT NULL AND name NOT LIKE 'sqlite_%' "
        "ORDER BY type != 'table'");
    while (sqlite3_step(st) == SQLITE_ROW) schema.emplace_back(reinterpret_cast<const char*>(sqlite3_column_text(st, 0)));
    sqlite3_finalize(st);
  }
  const Db db(dir.File("floor.db"));
  db.Exec("PRAGMA journal_mode = WAL");
  db.Exec("PRAGMA synchronous = NORMAL");
  for (const std::string& sql : schema) db.Exec(sql);

  std::map<std::string, sqlite3_stmt*> inserts;
  for (const Row& row : rows) {
    if (inserts.contains(row.table)) continue;
    std::string sql = "INSERT INTO " + row.table + " VALUES (?";
    for (size_t i = 1; i < row.values.size(); ++i) sql += ", ?";
    inserts[row.table] = db.Prepare(sql + ")");
  }
  sqlite3_stmt* update_turn = db.Prepare("UPDATE conversation_turns SET status = ?, value_json = ? WHERE id = ?");
  sqlite3_stmt* update_run = db.Prepare("UPDATE runs SET status = ?, value_json = ? WHERE id = ?");

  const auto start = Clock::now();
  for (const Row& row : rows) {
    sqlite3_stmt* st = inserts[row.table];
    for (size_t i = 0; i < row.values.size(); ++i) {
      if (row.values[i]) sqlite3_bind_text(st, static_cast<int>(i + 1), row.values[i]->c_str(), -1, SQLITE_STATIC);
    }
    db.Step(st);
    // Each turn's and each run's row is rewritten as the turn goes on (id, conversation, agent,
    // status, value: the first, fourth and fifth columns of both tables).
    const bool turn = row.table == "conversation_turns";
    if (!turn && row.table != "runs") continue;
    const int times = turn ? kUpdatesPerTurn - 2 : 2;
    for (int i = 0; i < times; ++i) {
      sqlite3_stmt* up = turn ? update_turn : update_run;
      sqlite3_bind_text(up, 1, row.values[3]->c_str(), -1, SQLITE_STATIC);
      sqlite3_bind_text(up, 2, row.values[4]->c_str(), -1, SQLITE_STATIC);
      sqlite3_bind_text(up, 3, row.values[0]->c_str(), -1, SQLITE_STATIC);
      db.Step(up);
    }
  }
  const double seconds = Since(start);
  for (auto& [table, st] : inserts) sqlite3_finalize(st);
  sqlite3_finalize(update_turn);
  sqlite3_finalize(update_run);
  return seconds;
}

}  // namespace
}  // namespace velmar

int main(int argc, char** argv) {
  const int per_agent = argc > 1 ? std::max(1, std::atoi(argv[1])) : 20;
  const int turns = velmar::kAgents * per_agent;
  velmar::testsupport::TempDir dir;
  const double end_to_end = velmar::RunTurns(dir, per_agent);
  std::printf("%d agents, %d turns: %.3f s end to end, %.0f turns/s (goal >= 1000)\n", velmar::kAgents, turns,
              end_to_end, turns / end_to_end);
  const double floor = velmar::RawWrites(dir, turns);
  std::printf("raw SQLite writes of the same rows: %.3f s, %.0f turns/s; end to end takes %.1fx as long\n", floor,
              turns / floor, end_to_end / floor);
  return 0;
}

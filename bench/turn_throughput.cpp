// Trivial turns end to end, as a company sends them: the chairman's chat messages posted over HTTP
// to the local API (POST /api/conversations/{id}/messages) by 50 keep-alive clients at once, spread
// over every participant of every team of one state.db; each message is delivered by the gateway,
// its turn claimed, its run created and handed to the run tracker, run by the run engine against an
// in-process model that answers one word at once, finished in the store and noticed by the
// program's notice service, after which the tracker starts the agent's next turn. Timed from the
// first request to the last finished run, at 5, 50 and 150 teams (4 employees each, with a prompt
// of realistic length): the time should not grow with the company (goal: within 1.5x), and the
// turns per second should reach 1,000 at 50 teams.
//
// Against it, the floor that SQLite itself sets: the very rows those turns left in state.db
// (messages, stream items, turns, runs, events, notices) inserted again into an empty database of
// the same schema, in the order they were written (table after table would let each commit touch
// the pages of one table only, which no run of turns does), with the five updates each turn makes
// (its claim, the run's and the turn's start, their completion), in as many transactions as the
// program committed for those turns (counted on its connection), in one run on one thread (goal:
// the program at least half as fast).
//
// With history: the 50 teams again, after every member has had --history turns (200 by default,
// too short ever to compact), so that each run starts from a long stored history; its floor is the
// rows of the timed turns alone, written table after table into an empty database (goal: the
// program at least as fast).
//
// Usage: velmar_bench_turn_throughput [--turns=N (2,000 by default)] [--history=N] [Google Benchmark
// flags]
#include <benchmark/benchmark.h>
#include <sqlite3.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "bench/ratio_reporter.h"
#include "bench/served_api.h"
#include "internal/base/context.h"
#include "internal/platform/heap_memory.h"
#include "tests/support/http_client.h"
#include "tests/support/temp_dir.h"

namespace velmar {
namespace {

using Clock = std::chrono::steady_clock;
using bench::Die;
using bench::Must;

int g_turns = 2000;
int g_history = 200;
constexpr int kClients = 50;
constexpr int kMembersPerTeam = 4;
// The tables a turn writes rows into, and the updates it makes per turn.
constexpr const char* kTurnTables[] = {"messages", "conversation_items", "conversation_turns",
                                       "runs",     "events",             "message_notices"};
constexpr int kUpdatesPerTurn = 5;
constexpr std::chrono::milliseconds kAnswerWait{120000};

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
          return llm::Chunk{.Type = std::string(llm::kChunkDone),
                            .Usage = {{"prompt_tokens", 10}, {"completion_tokens", 1}}};
        default:
          return base::Fail(llm::kEndOfStream);
      }
    }
    base::Status Close() override { return base::Ok(); }

   private:
    int next_ = 0;
  };
};

// Counts the transactions committed on the store's connection: each COMMIT, and each write
// statement outside BEGIN ... COMMIT (its own autocommit transaction). The store makes the hook's
// calls one at a time, so the counts need no lock of their own.
class CommitCounter {
 public:
  void See(std::string_view sql) {
    while (!sql.empty() && (sql.front() == ' ' || sql.front() == '\n')) sql.remove_prefix(1);
    const auto starts = [&](std::string_view word) {
      return sql.size() >= word.size() && strncasecmp(sql.data(), word.data(), word.size()) == 0;
    };
    if (starts("BEGIN")) {
      in_transaction_ = true;
    } else if (starts("COMMIT")) {
      in_transaction_ = false;
      ++commits_;
    } else if (starts("ROLLBACK") && !starts("ROLLBACK TO")) {  // undoing a savepoint ends nothing
      in_transaction_ = false;
    } else if (!in_transaction_ &&
               (starts("INSERT") || starts("UPDATE") || starts("DELETE") || starts("REPLACE"))) {
      ++commits_;
    }
  }
  long Take() { return std::exchange(commits_, 0); }

 private:
  bool in_transaction_ = false;
  long commits_ = 0;
};

struct Db {
  sqlite3* handle = nullptr;
  explicit Db(const std::string& path) {
    if (sqlite3_open(path.c_str(), &handle) != SQLITE_OK) Die("open " + path);
  }
  ~Db() { sqlite3_close(handle); }
  void Exec(const std::string& sql) const {
    char* err = nullptr;
    if (sqlite3_exec(handle, sql.c_str(), nullptr, nullptr, &err) != SQLITE_OK)
      Die(sql + ": " + (err ? err : ""));
  }
  sqlite3_stmt* Prepare(const std::string& sql) const {
    sqlite3_stmt* st = nullptr;
    if (sqlite3_prepare_v2(handle, sql.c_str(), -1, &st, nullptr) != SQLITE_OK)
      Die(sql + ": " + sqlite3_errmsg(handle));
    return st;
  }
  void Step(sqlite3_stmt* st) const {
    if (sqlite3_step(st) != SQLITE_DONE) Die(std::string("step: ") + sqlite3_errmsg(handle));
    sqlite3_reset(st);
    sqlite3_clear_bindings(st);
  }
};

// One company: teams of members, each team a conversation, over the served local API.
class Company {
 public:
  explicit Company(int teams)
      : api_(dir_, std::make_shared<OneWordModel>(), nullptr,
             [&](store::SQLiteStore& state) { Hire(state, teams); }) {
    api_.Store().SetStatementTrace([this](std::string_view sql) { commits_.See(sql); });
  }
  ~Company() { api_.Store().SetStatementTrace(nullptr); }

  // Posts `turns` messages, spread over every member, from kClients clients; returns the seconds
  // from the first request to the last finished run.
  double Turns(int turns) {
    (void)commits_.Take();
    const auto start = Clock::now();
    std::vector<std::thread> clients;
    for (int c = 0; c < kClients; ++c) {
      clients.emplace_back([this, c, turns] {
        auto conn = testsupport::RawHttpConn::Dial(api_.Addr());
        if (!conn) Die("dial: " + conn.error().Text());
        for (int n = c; n < turns; n += kClients) {
          const Member& to = members_[static_cast<size_t>(n) % members_.size()];
          const std::string body =
              R"({"agent_id":")" + to.agent + R"(","content":"第 )" + std::to_string(n) + R"( 件"})";
          Must(conn->SendRequest("POST", "/api/conversations/" + to.team + "/messages",
                                 {{"Content-Type", "application/json"}}, body),
               "send");
          // A shared machine can stall one answer for longer than a test would wait; the time
          // counts, the run goes on.
          auto answer = conn->ReadResponse(false, kAnswerWait);
          if (!answer) Die("answer: " + answer.error().Text());
          if (answer->status != 200) Die("status " + std::to_string(answer->status) + ": " + answer->body);
        }
      });
    }
    for (std::thread& t : clients) t.join();
    api_.WaitFinished(sent_ += turns);
    const double seconds = Since(start);
    transactions_ = commits_.Take();
    return seconds;
  }

  // Gives every member `turns` turns, then forgets the rows and commits they made, so that the
  // next Turns and its floor count only their own.
  void GiveHistory(int turns) {
    (void)Turns(turns * static_cast<int>(members_.size()));
    const Db state(dir_.File("state.db"));
    for (const char* table : kTurnTables) {
      sqlite3_stmt* st = state.Prepare(std::string("SELECT coalesce(max(rowid), 0) FROM ") + table);
      if (sqlite3_step(st) == SQLITE_ROW) history_rows_[table] = sqlite3_column_int64(st, 0);
      sqlite3_finalize(st);
    }
  }

  const testsupport::TempDir& Dir() const { return dir_; }
  // The transactions committed during the last Turns.
  long Transactions() const { return transactions_; }
  // By table, the last row GiveHistory left (none without it).
  const std::map<std::string, int64_t>& HistoryRows() const { return history_rows_; }

 private:
  struct Member {
    std::string team;
    std::string agent;
  };

  void Hire(store::SQLiteStore& state, int teams) {
    const base::Context ctx;
    // A prompt of the length a hired position carries.
    std::string prompt;
    for (int i = 0; i < 24; ++i) prompt += "你是团队中可靠的工程师，按看板领取任务，完成后向负责人汇报。";
    for (int t = 0; t < teams; ++t) {
      domain::Conversation team;
      team.ID = "team-" + std::to_string(t);
      team.Kind = "team";
      team.Title = "研发" + std::to_string(t) + "部";
      team.WorkspacePath = dir_.File("workspace");
      for (int m = 0; m < kMembersPerTeam; ++m) {
        const std::string agent = "t" + std::to_string(t) + "-p" + std::to_string(m);
        domain::Employee e{.ID = "e-" + agent,
                           .ParticipantID = agent,
                           .ConversationID = team.ID,
                           .TeamID = std::to_string(t),
                           .Name = agent,
                           .Role = std::string(m == 0 ? domain::kEmployeeRoleTeamLeader : domain::kEmployeeRoleEmployee),
                           .Status = std::string(domain::kEmployeeStatusActive)};
        e.RuntimeConfig = domain::EmployeeRuntimeConfig{.SystemPrompt = prompt};
        Must(state.CreateEmployee(ctx, e), "employee");
        team.Participants.push_back({.ID = agent, .EmployeeID = e.ID, .Type = "004", .Name = agent, .IsLeader = m == 0});
        members_.push_back({team.ID, agent});
      }
      Must(state.CreateConversation(ctx, team), "conversation");
    }
  }

  testsupport::TempDir dir_;
  std::vector<Member> members_;
  CommitCounter commits_;
  bench::ServedAPI api_;
  long transactions_ = 0;
  int sent_ = 0;
  std::map<std::string, int64_t> history_rows_;
};

// ---- The SQLite floor ----

// One stored row: its table and its column values as text (NULL kept as null).
struct Row {
  std::string table;
  std::vector<std::optional<std::string>> values;
  std::string created_at;
};

// The rows of the table after the given row ID.
std::vector<Row> ReadRows(const Db& db, const char* table, int64_t after) {
  std::vector<Row> rows;
  sqlite3_stmt* st = db.Prepare(std::string("SELECT * FROM ") + table + " WHERE rowid > ?");
  sqlite3_bind_int64(st, 1, after);
  while (sqlite3_step(st) == SQLITE_ROW) {
    Row row{table, {}, {}};
    for (int c = 0; c < sqlite3_column_count(st); ++c) {
      const unsigned char* text = sqlite3_column_text(st, c);
      row.values.push_back(text ? std::optional<std::string>(reinterpret_cast<const char*>(text)) : std::nullopt);
      if (text != nullptr && std::strcmp(sqlite3_column_name(st, c), "created_at") == 0) {
        row.created_at = reinterpret_cast<const char*>(text);
      }
    }
    rows.push_back(std::move(row));
  }
  sqlite3_finalize(st);
  return rows;
}

// How the floor orders the rows it writes.
enum class RowOrder { kCreation, kTableAfterTable };

// The seconds that inserting the rows the turns left after `history` (by table, the last row not
// theirs), and updating as each turn does, take in `transactions` transactions of equal size.
double RawWrites(const testsupport::TempDir& dir, long transactions,
                 const std::map<std::string, int64_t>& history, RowOrder order) {
  std::vector<Row> rows;
  std::vector<std::string> schema;
  {
    const Db source(dir.File("state.db"));
    for (const char* table : kTurnTables) {
      auto after = history.find(table);
      auto read = ReadRows(source, table, after == history.end() ? 0 : after->second);
      rows.insert(rows.end(), read.begin(), read.end());
    }
    if (order == RowOrder::kCreation) {
      std::stable_sort(rows.begin(), rows.end(),
                       [](const Row& a, const Row& b) { return a.created_at < b.created_at; });
    }
    sqlite3_stmt* st = source.Prepare(
        "SELECT sql FROM sqlite_master WHERE sql IS NOT NULL AND name NOT LIKE 'sqlite_%' "
        "ORDER BY type != 'table'");
    while (sqlite3_step(st) == SQLITE_ROW) schema.emplace_back(reinterpret_cast<const char*>(sqlite3_column_text(st, 0)));
    sqlite3_finalize(st);
  }
  const std::string floor_path = dir.File("floor.db");
  std::remove(floor_path.c_str());
  std::remove((floor_path + "-wal").c_str());
  const Db db(floor_path);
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
  sqlite3_stmt* begin = db.Prepare("BEGIN");
  sqlite3_stmt* commit = db.Prepare("COMMIT");

  size_t statements = rows.size();
  for (const Row& row : rows) {
    if (row.table == "conversation_turns") statements += kUpdatesPerTurn - 2;
    if (row.table == "runs") statements += 2;
  }
  const double per_transaction = static_cast<double>(statements) / static_cast<double>(std::max(1L, transactions));
  size_t done = 0;
  long committed = 0;
  bool open = false;
  const auto step = [&](sqlite3_stmt* st) {
    if (!open) {
      db.Step(begin);
      open = true;
    }
    db.Step(st);
    ++done;
    if (static_cast<double>(done) >= per_transaction * static_cast<double>(committed + 1)) {
      db.Step(commit);
      open = false;
      ++committed;
    }
  };

  const auto start = Clock::now();
  for (const Row& row : rows) {
    sqlite3_stmt* st = inserts[row.table];
    for (size_t i = 0; i < row.values.size(); ++i) {
      if (row.values[i]) sqlite3_bind_text(st, static_cast<int>(i + 1), row.values[i]->c_str(), -1, SQLITE_STATIC);
    }
    step(st);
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
      step(up);
    }
  }
  if (open) db.Step(commit);
  const double seconds = Since(start);
  for (auto& [table, st] : inserts) sqlite3_finalize(st);
  for (sqlite3_stmt* st : {update_turn, update_run, begin, commit}) sqlite3_finalize(st);
  return seconds;
}

// The company of the last BM_Turns, kept for the floor that follows it.
std::unique_ptr<Company> g_last;

void MeasureTurns(benchmark::State& state, int history) {
  g_last.reset();
  g_last = std::make_unique<Company>(static_cast<int>(state.range(0)));
  if (history > 0) g_last->GiveHistory(history);
  for (auto _ : state) state.SetIterationTime(g_last->Turns(g_turns));
  state.counters["turns_per_s"] = benchmark::Counter(g_turns, benchmark::Counter::kIsIterationInvariantRate);
  state.counters["commits_per_turn"] = static_cast<double>(g_last->Transactions()) / g_turns;
}

void BM_Turns(benchmark::State& state) { MeasureTurns(state, 0); }
void BM_TurnsWithHistory(benchmark::State& state) { MeasureTurns(state, g_history); }

// The floor of the turns just measured (the benchmark before it, with the same argument).
void MeasureFloor(benchmark::State& state, RowOrder order) {
  if (!g_last) return state.SkipWithError("no turns measured");
  for (auto _ : state) {
    state.SetIterationTime(RawWrites(g_last->Dir(), g_last->Transactions(), g_last->HistoryRows(), order));
  }
  state.counters["turns_per_s"] = benchmark::Counter(g_turns, benchmark::Counter::kIsIterationInvariantRate);
  g_last.reset();
}

void BM_RawSQLiteWrites(benchmark::State& state) { MeasureFloor(state, RowOrder::kCreation); }
void BM_RawSQLiteWritesByTable(benchmark::State& state) { MeasureFloor(state, RowOrder::kTableAfterTable); }

void Register() {
  auto once = [](const char* name, void (*fn)(benchmark::State&), int teams) {
    benchmark::RegisterBenchmark(name, fn)->Arg(teams)->Iterations(1)->UseManualTime()->Unit(
        benchmark::kMillisecond);
  };
  for (int teams : {5, 50, 150}) {
    once("BM_Turns", BM_Turns, teams);
    once("BM_RawSQLiteWrites", BM_RawSQLiteWrites, teams);
  }
  once("BM_TurnsWithHistory", BM_TurnsWithHistory, 50);
  once("BM_RawSQLiteWritesByTable", BM_RawSQLiteWritesByTable, 50);
}

}  // namespace
}  // namespace velmar

int main(int argc, char** argv) {
  velmar::platform::LimitMallocArenas();  // the program's own malloc settings
  std::vector<char*> args;
  for (int i = 0; i < argc; ++i) {
    if (std::strncmp(argv[i], "--turns=", 8) == 0) {
      velmar::g_turns = std::max(velmar::kClients, std::atoi(argv[i] + 8));
    } else if (std::strncmp(argv[i], "--history=", 10) == 0) {
      velmar::g_history = std::max(1, std::atoi(argv[i] + 10));
    } else {
      args.push_back(argv[i]);
    }
  }
  int count = static_cast<int>(args.size());
  benchmark::Initialize(&count, args.data());
  velmar::Register();
  velmar::bench::RatioReporter reporter({
      {"BM_RawSQLiteWrites/5/iterations:1/manual_time", "BM_Turns/5/iterations:1/manual_time",
       "turns/s at 5 teams over raw SQLite's in as many transactions (goal >= 0.5)"},
      {"BM_RawSQLiteWrites/50/iterations:1/manual_time", "BM_Turns/50/iterations:1/manual_time",
       "turns/s at 50 teams over raw SQLite's in as many transactions (goal >= 0.5)"},
      {"BM_RawSQLiteWrites/150/iterations:1/manual_time", "BM_Turns/150/iterations:1/manual_time",
       "turns/s at 150 teams over raw SQLite's in as many transactions (goal >= 0.5)"},
      {"BM_Turns/50/iterations:1/manual_time", "BM_Turns/5/iterations:1/manual_time",
       "time of the turns at 50 teams over 5 teams (goal <= 1.5)"},
      {"BM_Turns/150/iterations:1/manual_time", "BM_Turns/5/iterations:1/manual_time",
       "time of the turns at 150 teams over 5 teams (goal <= 1.5)"},
      {"BM_RawSQLiteWritesByTable/50/iterations:1/manual_time",
       "BM_TurnsWithHistory/50/iterations:1/manual_time",
       "turns/s at 50 teams with a long history over raw SQLite's table after table (goal >= 1.0)"},
  });
  benchmark::RunSpecifiedBenchmarks(&reporter);
  // A filter that leaves out a turn benchmark's floor leaves its company alive; it must stop
  // before main returns, while the process-wide objects its threads use still exist.
  velmar::g_last.reset();
  benchmark::Shutdown();
  return 0;
}

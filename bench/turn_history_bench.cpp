// What reading a conversation's history and claiming a turn cost as the history grows: a turn page of
// 20 and the next-turn claim at 1,000 and 10,000 turns of history (the newest page and its decoded
// floor at 100,000 too), against the sqlite3 library itself reading the same rows by index on a
// connection of its own. The figures should stay flat as the history grows, and the page should
// stay within a small factor of sqlite3 reading and decoding the same records (the ratios printed
// at the end).
//
// Each history is one conversation whose agent has N finished turns, each with its trigger message,
// one run and two kept events (so three stream entries a turn), in a state database of its own that
// also holds a second conversation where an agent with N finished turns and five queued ones is
// claimed. The fixtures are built once per process and removed at exit.
#include <benchmark/benchmark.h>
#include <sqlite3.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <memory>
#include <string>
#include <system_error>
#include <vector>

#include "bench/ratio_reporter.h"
#include "internal/base/context.h"
#include "internal/base/json.h"
#include "internal/base/time.h"
#include "internal/domain/conversation.h"
#include "internal/domain/event.h"
#include "internal/domain/message.h"
#include "internal/domain/run.h"
#include "internal/domain/turn.h"
#include "internal/domain/turn_page.h"
#include "internal/store/schema.h"
#include "internal/store/sqlite_store.h"
#include "internal/store/turn_pages.h"

namespace velmar {
namespace {

constexpr int kPageTurns = 20;
constexpr int kBacklog = 5;
constexpr const char* kPageConversation = "conv-history";
constexpr const char* kClaimConversation = "conv-claims";
constexpr const char* kAgent = "dev";

// 2025-03-01T00:00:00+08:00 plus n seconds.
base::Time At(int64_t n) { return base::Time::FromUnix(1740758400 + n, 0, 8 * 3600); }

domain::Conversation MakeConversation(const std::string& id) {
  domain::Conversation c;
  c.ID = id;
  c.Kind = std::string(domain::kConversationKindTeam);
  c.Title = "研发部";
  c.ThreadID = "thread-" + id;
  c.Participants = {{.ID = "leader", .Type = "001", .Name = "Lead", .IsLeader = true},
                    {.ID = kAgent, .Type = "002", .Name = "Dev"}};
  c.WorkspacePath = "/work/team";
  c.CreatedAt = c.UpdatedAt = At(0);
  return c;
}

domain::Message Trigger(const std::string& id, const std::string& conversation_id, base::Time at) {
  domain::Message m;
  m.ID = id;
  m.ConversationID = conversation_id;
  m.AgentID = kAgent;
  m.Role = std::string(domain::kRoleUser);
  m.Content = {
      {.Type = "text", .Text = "请检查 src/main.cpp 的构建错误，并给出修改建议。" + std::string(120, '.')}};
  m.CreatedAt = at;
  return m;
}

domain::ConversationTurn Turn(const domain::Message& trigger, std::string_view status) {
  domain::ConversationTurn t;
  t.ID = "turn-" + trigger.ID;
  t.ConversationID = trigger.ConversationID;
  t.AgentID = kAgent;
  t.Source = {
      .Kind = std::string(domain::kTurnSourceHuman), .Channel = "chat", .SourceMessageID = trigger.ID};
  t.Status = std::string(status);
  t.CreatedAt = trigger.CreatedAt;
  t.StartedAt = t.FinishedAt = trigger.CreatedAt;
  return t;
}

struct History {
  std::filesystem::path dir;
  std::unique_ptr<store::SQLiteStore> store;
  sqlite3* raw = nullptr;    // the same file through sqlite3 alone, read-only
  std::string older_cursor;  // a cursor half-way back
  int queued = 0;            // queued turns added so far
  std::string error;

  ~History() {
    if (raw != nullptr) sqlite3_close(raw);
    store.reset();
    std::error_code ec;
    if (!dir.empty()) std::filesystem::remove_all(dir, ec);
  }

  bool Fail(std::string why) {
    error = std::move(why);
    return false;
  }

  bool Build(int turns) {
    std::string pattern = (std::filesystem::temp_directory_path() / "velmar-history-XXXXXX").string();
    if (::mkdtemp(pattern.data()) == nullptr) return Fail("cannot create a temporary folder");
    dir = pattern;
    auto opened = store::NewSQLiteStoreWithConfig((dir / "state.db").string(), "");
    if (!opened) return Fail(opened.error().Text());
    store = std::move(*opened);
    const base::Context ctx;
    for (const char* conv : {kPageConversation, kClaimConversation}) {
      if (auto st = store->CreateConversation(ctx, MakeConversation(conv)); !st)
        return Fail(st.error().Text());
    }

    for (int n = 0; n < turns; ++n) {
      const base::Time at = At(n);
      const domain::Message trigger = Trigger("msg-" + std::to_string(n), kPageConversation, at);
      const domain::ConversationTurn turn = Turn(trigger, domain::kRunCompleted);
      if (auto st = store->CreateConversationTurnWithMessage(ctx, turn, trigger); !st)
        return Fail(st.error().Text());
      const domain::Run run{.ID = "run-" + std::to_string(n),
                            .ConversationID = kPageConversation,
                            .AgentID = kAgent,
                            .TurnID = turn.ID,
                            .Status = std::string(domain::kRunCompleted),
                            .CreatedAt = at,
                            .StartedAt = at,
                            .FinishedAt = at};
      if (auto st = store->CreateRun(ctx, run); !st) return Fail(st.error().Text());
      for (std::string_view type : {domain::kEventRunStarted, domain::kEventRunCompleted}) {
        const domain::Event event{.ID = "evt-" + std::string(type) + "-" + std::to_string(n),
                                  .Type = std::string(type),
                                  .RunID = run.ID,
                                  .ConversationID = kPageConversation,
                                  .Payload = base::AnyJson{{"status", "ok"}},
                                  .CreatedAt = at};
        if (auto st = store->AppendEvent(ctx, event); !st) return Fail(st.error().Text());
      }
      if (n == turns / 2) older_cursor = store::formatConversationTurnCursor(turn);

      const domain::Message claimed = Trigger("claimed-" + std::to_string(n), kClaimConversation, at);
      if (auto st =
              store->CreateConversationTurnWithMessage(ctx, Turn(claimed, domain::kRunCompleted), claimed);
          !st)
        return Fail(st.error().Text());
    }
    for (int n = 0; n < kBacklog; ++n) {
      if (!AddQueued()) return false;
    }

    if (sqlite3_open_v2((dir / "state.db").c_str(), &raw, SQLITE_OPEN_READONLY, nullptr) != SQLITE_OK)
      return Fail("sqlite3_open_v2 failed");
    return true;
  }

  // A new queued turn at the end of the claimed agent's queue.
  bool AddQueued() {
    const int n = queued++;
    const domain::Message m = Trigger("queued-" + std::to_string(n), kClaimConversation, At(1'000'000 + n));
    if (auto st = store->CreateConversationTurnWithMessage(base::Context(), Turn(m, domain::kRunQueued), m);
        !st)
      return Fail(st.error().Text());
    return true;
  }
};

// The history of the benchmark's argument, built on first use.
History* Fixture(benchmark::State& state) {
  static std::map<int, std::unique_ptr<History>> histories;
  const int turns = static_cast<int>(state.range(0));
  auto& h = histories[turns];
  if (!h) {
    h = std::make_unique<History>();
    if (!h->Build(turns) && h->error.empty()) h->error = "fixture not built";
  }
  if (!h->error.empty()) {
    state.SkipWithError(h->error.c_str());
    return nullptr;
  }
  return h.get();
}

void PageBenchmark(benchmark::State& state, bool older) {
  History* h = Fixture(state);
  if (h == nullptr) return;
  const base::Context ctx;
  const domain::ConversationTurnPageOptions options{.Limit = kPageTurns,
                                                    .Before = older ? h->older_cursor : ""};
  for (auto _ : state) {
    auto page = h->store->ListConversationTurnPage(ctx, kPageConversation, options);
    if (!page || page->Turns.size() != kPageTurns) {
      state.SkipWithError(page ? "short page" : page.error().Text().c_str());
      return;
    }
    benchmark::DoNotOptimize(page->Turns.data());
  }
  state.SetItemsProcessed(state.iterations());
}

void BM_TurnPageNewest(benchmark::State& state) { PageBenchmark(state, false); }
void BM_TurnPageOlder(benchmark::State& state) { PageBenchmark(state, true); }
BENCHMARK(BM_TurnPageNewest)->Arg(1000)->Arg(10000)->Arg(100000);
BENCHMARK(BM_TurnPageOlder)->Arg(1000)->Arg(10000);

// Binds the conversation ID as ?1 and the turn IDs, when given, as ?2...; calls on_row for each row.
template <class F>
void ForEachRow(sqlite3_stmt* stmt, const std::vector<std::string>& turn_ids, F&& on_row) {
  sqlite3_bind_text(stmt, 1, kPageConversation, -1, SQLITE_STATIC);
  for (size_t i = 0; i < turn_ids.size(); ++i) {
    sqlite3_bind_text(stmt, static_cast<int>(i) + 2, turn_ids[i].data(), static_cast<int>(turn_ids[i].size()),
                      SQLITE_STATIC);
  }
  while (sqlite3_step(stmt) == SQLITE_ROW) on_row(stmt);
  sqlite3_reset(stmt);
}

// The bytes of every column of every row: sqlite3 reading rows, with nothing decoded.
size_t ReadRows(sqlite3_stmt* stmt, const std::vector<std::string>& turn_ids = {}) {
  size_t bytes = 0;
  ForEachRow(stmt, turn_ids, [&bytes](sqlite3_stmt* row) {
    for (int c = 0; c < sqlite3_column_count(row); ++c)
      bytes += static_cast<size_t>(sqlite3_column_bytes(row, c));
  });
  return bytes;
}

// How many rows decode, from the JSON in column, into a T.
template <class T>
size_t DecodeRows(sqlite3_stmt* stmt, int column, const std::vector<std::string>& turn_ids = {}) {
  size_t decoded = 0;
  ForEachRow(stmt, turn_ids, [&](sqlite3_stmt* row) {
    const auto* text = reinterpret_cast<const char*>(sqlite3_column_text(row, column));
    auto record =
        base::FromJsonText<T>(std::string_view(text, static_cast<size_t>(sqlite3_column_bytes(row, column))));
    if (record) ++decoded;
    benchmark::DoNotOptimize(record);
  });
  return decoded;
}

// The rows of the newest page of 20 by index, as the store's queries find them: the turns, their
// stream entries and their runs.
struct PageStatements {
  PageStatements(History* h, int turns) {
    std::string placeholders;
    for (int n = turns - kPageTurns; n < turns; ++n) {
      turn_ids.push_back("turn-msg-" + std::to_string(n));
      placeholders += (placeholders.empty() ? "?" : ", ?") + std::to_string(turn_ids.size() + 1);
    }
    this->turns = Prepare(h->raw,
                          "SELECT value_json FROM conversation_turns WHERE conversation_id = ?1 "
                          "ORDER BY created_at DESC, id DESC LIMIT 20");
    items = Prepare(h->raw,
                    "SELECT sequence, value_json FROM conversation_items "
                    "INDEXED BY idx_conversation_items_turn_sequence WHERE conversation_id = ?1 "
                    "AND turn_id IN (" +
                        placeholders + ")");
    runs = Prepare(h->raw,
                   "SELECT value_json FROM runs INDEXED BY idx_runs_conversation_turn "
                   "WHERE conversation_id = ?1 AND " VELMAR_SQL_RUN_TURN_ID " IN (" +
                       placeholders + ")");
  }
  ~PageStatements() {
    for (sqlite3_stmt* stmt : {turns, items, runs}) sqlite3_finalize(stmt);
  }
  PageStatements(const PageStatements&) = delete;
  PageStatements& operator=(const PageStatements&) = delete;
  bool ok() const { return turns != nullptr && items != nullptr && runs != nullptr; }

  static sqlite3_stmt* Prepare(sqlite3* db, const std::string& sql) {
    sqlite3_stmt* stmt = nullptr;
    if (sqlite3_prepare_v2(db, sql.c_str(), -1, &stmt, nullptr) != SQLITE_OK) return nullptr;
    return stmt;
  }

  std::vector<std::string> turn_ids;
  sqlite3_stmt* turns = nullptr;
  sqlite3_stmt* items = nullptr;
  sqlite3_stmt* runs = nullptr;
};

// The page's 20 turn rows, newest first, by the index of a conversation's turns.
void BM_SQLiteTurnRows(benchmark::State& state) {
  History* h = Fixture(state);
  if (h == nullptr) return;
  const PageStatements page(h, static_cast<int>(state.range(0)));
  if (!page.ok()) return state.SkipWithError(sqlite3_errmsg(h->raw));
  for (auto _ : state) benchmark::DoNotOptimize(ReadRows(page.turns));
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_SQLiteTurnRows)->Arg(1000)->Arg(10000);

// Every row the page holds: the 20 turns, their 60 stream entries and their 20 runs.
void BM_SQLitePageRows(benchmark::State& state) {
  History* h = Fixture(state);
  if (h == nullptr) return;
  const PageStatements page(h, static_cast<int>(state.range(0)));
  if (!page.ok()) return state.SkipWithError(sqlite3_errmsg(h->raw));
  for (auto _ : state) {
    benchmark::DoNotOptimize(ReadRows(page.turns) + ReadRows(page.items, page.turn_ids) +
                             ReadRows(page.runs, page.turn_ids));
  }
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_SQLitePageRows)->Arg(1000)->Arg(10000);

// The same rows, each decoded into its record as the page does: the floor of the page's cost.
void BM_SQLitePageRowsDecoded(benchmark::State& state) {
  History* h = Fixture(state);
  if (h == nullptr) return;
  const PageStatements page(h, static_cast<int>(state.range(0)));
  if (!page.ok()) return state.SkipWithError(sqlite3_errmsg(h->raw));
  for (auto _ : state) {
    const size_t decoded = DecodeRows<domain::ConversationTurn>(page.turns, 0) +
                           DecodeRows<domain::ConversationItem>(page.items, 1, page.turn_ids) +
                           DecodeRows<domain::Run>(page.runs, 0, page.turn_ids);
    if (decoded != kPageTurns * 5) return state.SkipWithError("a row did not decode");
  }
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_SQLitePageRowsDecoded)->Arg(1000)->Arg(10000)->Arg(100000);

// The claim of the agent with the history, which also has a backlog of queued turns. Only the claim
// is timed; afterwards the claimed turn is removed and a new queued one added, so that every claim
// meets the same history and backlog.
void BM_ClaimNextTurn(benchmark::State& state) {
  History* h = Fixture(state);
  if (h == nullptr) return;
  const base::Context ctx;
  for (auto _ : state) {
    const auto start = std::chrono::steady_clock::now();
    auto claimed = h->store->ClaimNextConversationTurn(ctx, kClaimConversation, kAgent, At(2'000'000));
    const auto elapsed = std::chrono::steady_clock::now() - start;
    state.SetIterationTime(std::chrono::duration<double>(elapsed).count());
    if (!claimed || !claimed->has_value()) {
      state.SkipWithError(claimed ? "nothing claimed" : claimed.error().Text().c_str());
      return;
    }
    auto removed = h->store->WithConnection(ctx, [&](store::Connection& conn) {
      return conn.Exec("DELETE FROM conversation_turns WHERE id = ?", {(*claimed)->ID});
    });
    if (!removed) {
      state.SkipWithError(removed.error().Text().c_str());
      return;
    }
    if (!h->AddQueued()) {
      state.SkipWithError(h->error.c_str());
      return;
    }
  }
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_ClaimNextTurn)->Arg(1000)->Arg(10000)->UseManualTime();

}  // namespace
}  // namespace velmar

int main(int argc, char** argv) {
  std::vector<velmar::bench::RatioReporter::Ratio> ratios;
  for (const char* turns : {"1000", "10000", "100000"}) {
    ratios.push_back({std::string("BM_TurnPageNewest/") + turns, std::string("BM_SQLitePageRowsDecoded/") + turns,
                      std::string("turn page over sqlite3 reading and decoding its records, ") + turns +
                          " turns (goal <= 3)"});
  }
  ratios.push_back({"BM_TurnPageNewest/100000", "BM_TurnPageNewest/1000", "turn page at 100,000 turns over 1,000"});
  velmar::bench::RunBenchmarks(&argc, argv, std::move(ratios));
  return 0;
}

// The store's hot paths on the main road of a chat message, measured on a state database that
// already holds 100,000 events (1,000 runs with a turn each, across 10 conversations), so that later
// changes to the schema, the statements or the wrapper can be compared:
// - AppendEvent: what every kept run event costs (the event row, the run lookup, the stream entry);
// - CreateConversationTurnWithMessage: what every delivered message costs;
// - ClaimNextConversationTurn: what starting an agent's next turn costs for an agent with a history
//   of 1,000 finished turns and a backlog of 200 queued ones. Only the claim is timed; between
//   claims the claimed turn is removed and a new queued one added, so that every claim meets the
//   same history and backlog whatever the iteration count (turn_history_bench.cpp shows how the
//   claim's cost follows the length of the history).
// The fixture is built once per process and removed at exit.
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>
#include <system_error>

#include "internal/base/context.h"
#include "internal/base/json.h"
#include "internal/base/time.h"
#include "internal/domain/conversation.h"
#include "internal/domain/event.h"
#include "internal/domain/id.h"
#include "internal/domain/message.h"
#include "internal/domain/run.h"
#include "internal/domain/turn.h"
#include "internal/store/conversation_stream.h"
#include "internal/store/sqlite_helpers.h"
#include "internal/store/sqlite_store.h"

namespace velmar {
namespace {

constexpr int kConversations = 10;
constexpr int kRunsPerConversation = 100;
constexpr int kEventsPerRun = 100;  // 10 x 100 x 100 = 100,000 events
constexpr int kClaimerHistory = 1000;
constexpr int kClaimerBacklog = 200;
constexpr const char* kClaimer = "claimer";

// A tool-result payload of a few hundred bytes, the common shape of a kept event.
base::AnyJson ToolPayload(int n) {
  return base::AnyJson{{"toolCallId", "call-" + std::to_string(n)},
                       {"name", "read_file"},
                       {"content", std::string(360, 'x')},
                       {"isError", false}};
}

domain::Message UserMessage(const std::string& id, const std::string& conversation_id,
                            const std::string& agent_id) {
  domain::Message m;
  m.ID = id;
  m.ConversationID = conversation_id;
  m.AgentID = agent_id;
  m.Role = std::string(domain::kRoleUser);
  m.Content = {
      {.Type = "text", .Text = "请检查 src/main.cpp 的构建错误，并给出修改建议。" + std::string(120, '.')}};
  m.CreatedAt = base::Time::Now();
  return m;
}

domain::ConversationTurn QueuedTurn(const domain::Message& trigger) {
  domain::ConversationTurn t;
  t.ID = std::string(domain::kTurnIDPrefix) + trigger.ID;
  t.ConversationID = trigger.ConversationID;
  t.AgentID = trigger.AgentID;
  t.Source = {
      .Kind = std::string(domain::kTurnSourceHuman), .Channel = "chat", .SourceMessageID = trigger.ID};
  t.Status = std::string(domain::kRunQueued);
  t.CreatedAt = trigger.CreatedAt;
  return t;
}

struct HotPathStore {
  std::filesystem::path dir;
  std::unique_ptr<store::SQLiteStore> store;
  std::string conversation_id;  // the conversation the benchmarks write to
  std::string run_id;           // a run with a turn in it
  std::string error;            // why the fixture could not be built

  ~HotPathStore() {
    store.reset();
    std::error_code ec;
    if (!dir.empty()) std::filesystem::remove_all(dir, ec);
  }

  bool Fail(const base::Error& err) {
    error = err.Text();
    return false;
  }

  bool Build() {
    std::string pattern = (std::filesystem::temp_directory_path() / "velmar-hot-paths-XXXXXX").string();
    if (::mkdtemp(pattern.data()) == nullptr) {
      error = "cannot create a temporary folder";
      return false;
    }
    dir = pattern;
    auto opened = store::NewSQLiteStoreWithConfig((dir / "state.db").string(), "");
    if (!opened) return Fail(opened.error());
    store = std::move(*opened);

    const base::Context ctx;
    int event_n = 0;
    for (int c = 0; c < kConversations; ++c) {
      domain::Conversation conv;
      conv.ID = domain::NewID("conv");
      conv.Kind = std::string(domain::kConversationKindTeam);
      conv.Title = "研发部";
      conv.ThreadID = domain::NewID("thread");
      conv.Participants = {{.ID = "leader", .Type = "001", .Name = "Lead", .IsLeader = true},
                           {.ID = "dev", .Type = "002", .Name = "Dev"}};
      conv.WorkspacePath = "/work/team";
      conv.CreatedAt = conv.UpdatedAt = base::Time::Now();
      if (auto st = store->CreateConversation(ctx, conv); !st) return Fail(st.error());
      conversation_id = conv.ID;

      for (int r = 0; r < kRunsPerConversation; ++r) {
        const domain::Message trigger = UserMessage(domain::NewID("msg"), conv.ID, "dev");
        domain::ConversationTurn turn = QueuedTurn(trigger);
        turn.Status = std::string(domain::kRunCompleted);
        if (auto st = store->CreateConversationTurnWithMessage(ctx, turn, trigger); !st)
          return Fail(st.error());

        domain::Run run{.ID = domain::NewID("run"),
                        .ConversationID = conv.ID,
                        .AgentID = "dev",
                        .TurnID = turn.ID,
                        .Status = std::string(domain::kRunCompleted),
                        .CreatedAt = base::Time::Now()};
        if (auto st = store->CreateRun(ctx, run); !st) return Fail(st.error());
        run_id = run.ID;

        // The rows AppendEvent writes (the event and its stream entry), a run's events to a
        // transaction so that building the fixture takes seconds rather than a minute.
        auto filled =
            store->WithTransaction(base::Context::Background(), [&](store::Transaction& tx) -> base::Status {
              for (int e = 0; e < kEventsPerRun; ++e) {
                domain::Event event{.ID = domain::NewID("evt"),
                                    .Type = std::string(domain::kEventToolCompleted),
                                    .RunID = run.ID,
                                    .ConversationID = conv.ID,
                                    .Payload = ToolPayload(event_n++),
                                    .CreatedAt = base::Time::Now()};
                VELMAR_TRY(
                    tx.Exec("INSERT INTO events (id, run_id, conversation_id, type, value_json, created_at) "
                            "VALUES (?, ?, ?, ?, ?, ?)",
                            {event.ID, event.RunID, event.ConversationID, event.Type, base::ToJsonText(event),
                             store::timeString(event.CreatedAt)}));
                VELMAR_TRY(store::appendSQLiteEventItem(tx, event, run));
              }
              return base::Ok();
            });
        if (!filled) return Fail(filled.error());
      }
    }

    for (int i = 0; i < kClaimerHistory + kClaimerBacklog; ++i) {
      const domain::Message trigger = UserMessage(domain::NewID("msg"), conversation_id, kClaimer);
      domain::ConversationTurn turn = QueuedTurn(trigger);
      if (i < kClaimerHistory) turn.Status = std::string(domain::kRunCompleted);
      if (auto st = store->CreateConversationTurnWithMessage(ctx, turn, trigger); !st)
        return Fail(st.error());
    }
    return true;
  }
};

// The process's fixture, built on first use.
HotPathStore& Fixture() {
  static HotPathStore* fixture = [] {
    static HotPathStore f;
    if (!f.Build() && f.error.empty()) f.error = "fixture not built";
    return &f;
  }();
  return *fixture;
}

bool Ready(benchmark::State& state) {
  HotPathStore& f = Fixture();
  if (!f.error.empty()) {
    state.SkipWithError(f.error.c_str());
    return false;
  }
  return true;
}

void BM_AppendEvent(benchmark::State& state) {
  if (!Ready(state)) return;
  HotPathStore& f = Fixture();
  const base::Context ctx;
  int n = 0;
  for (auto _ : state) {
    domain::Event event{.ID = domain::NewID("evt"),
                        .Type = std::string(domain::kEventToolCompleted),
                        .RunID = f.run_id,
                        .ConversationID = f.conversation_id,
                        .Payload = ToolPayload(n++),
                        .CreatedAt = base::Time::Now()};
    if (auto st = f.store->AppendEvent(ctx, event); !st) {
      state.SkipWithError(st.error().Text().c_str());
      break;
    }
  }
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_AppendEvent);

void BM_CreateTurnWithMessage(benchmark::State& state) {
  if (!Ready(state)) return;
  HotPathStore& f = Fixture();
  const base::Context ctx;
  for (auto _ : state) {
    const domain::Message trigger = UserMessage(domain::NewID("msg"), f.conversation_id, "leader");
    if (auto st = f.store->CreateConversationTurnWithMessage(ctx, QueuedTurn(trigger), trigger); !st) {
      state.SkipWithError(st.error().Text().c_str());
      break;
    }
  }
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_CreateTurnWithMessage);

void BM_ClaimNextTurn(benchmark::State& state) {
  if (!Ready(state)) return;
  HotPathStore& f = Fixture();
  const base::Context ctx;
  for (auto _ : state) {
    const auto start = std::chrono::steady_clock::now();
    auto claimed = f.store->ClaimNextConversationTurn(ctx, f.conversation_id, kClaimer, base::Time::Now());
    const auto elapsed = std::chrono::steady_clock::now() - start;
    state.SetIterationTime(std::chrono::duration<double>(elapsed).count());
    if (!claimed || !claimed->has_value()) {
      state.SkipWithError(claimed ? "nothing claimed" : claimed.error().Text().c_str());
      return;
    }

    // Back to the same history and backlog: the claimed turn goes, a new queued one comes.
    auto removed = f.store->WithConnection(base::Context::Background(), [&](store::Connection& conn) {
      return conn.Exec("DELETE FROM conversation_turns WHERE id = ?", {(*claimed)->ID});
    });
    const domain::Message trigger = UserMessage(domain::NewID("msg"), f.conversation_id, kClaimer);
    auto added = f.store->CreateConversationTurnWithMessage(ctx, QueuedTurn(trigger), trigger);
    if (!removed || !added) {
      state.SkipWithError(!removed ? removed.error().Text().c_str() : added.error().Text().c_str());
      return;
    }
  }
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_ClaimNextTurn)->UseManualTime();

}  // namespace
}  // namespace velmar

BENCHMARK_MAIN();

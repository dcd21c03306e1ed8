// POST /v1/runs (start the run of a message's turn) as a client sends it, over one keep-alive
// connection to the local API as start-up assembles it, in a team conversation of 100,000 finished
// turns against the same request in one of 1,000, in one run (goal: the larger near 1x the
// smaller). The message named is half-way through the history and its turn has its run, so each
// answer is that run: the message, the turn and the turn's run are each found by key or index.
//
// Each state.db is filled once per process through the store (a turn with its trigger message and
// its finished run, turn after turn); the folders are removed at exit.
#include <benchmark/benchmark.h>

#include <chrono>
#include <map>
#include <memory>
#include <string>

#include "bench/ratio_reporter.h"
#include "bench/served_api.h"
#include "internal/base/json.h"
#include "internal/base/time.h"
#include "internal/domain/conversation.h"
#include "internal/domain/message.h"
#include "internal/domain/run.h"
#include "internal/domain/turn.h"
#include "tests/support/http_client.h"
#include "tests/support/temp_dir.h"

namespace velmar {
namespace {

using bench::Die;
using bench::Must;

constexpr const char* kConversation = "conv-history";
constexpr const char* kAgent = "dev";
constexpr std::chrono::minutes kAnswerTimeout{1};

base::Time At(int64_t n) { return base::Time::FromUnix(1740758400 + n, 0); }

// Writes a team conversation whose agent has `turns` finished turns, each with its trigger
// message and its run.
void FillHistory(store::SQLiteStore& state, int turns) {
  const base::Context ctx;
  domain::Conversation team;
  team.ID = kConversation;
  team.Kind = std::string(domain::kConversationKindTeam);
  team.Title = "研发部";
  team.ThreadID = "thread-history";
  team.Participants = {{.ID = "leader", .Type = "001", .Name = "Lead", .IsLeader = true},
                       {.ID = kAgent, .Type = "002", .Name = "Dev"}};
  team.CreatedAt = team.UpdatedAt = At(0);
  Must(state.CreateConversation(ctx, team), "create the conversation");
  for (int n = 0; n < turns; ++n) {
    const std::string id = std::to_string(n);
    domain::Message trigger;
    trigger.ID = "msg-" + id;
    trigger.ConversationID = kConversation;
    trigger.AgentID = kAgent;
    trigger.Role = std::string(domain::kRoleUser);
    trigger.Content = {{.Type = "text", .Text = "请检查 src/main.cpp 的构建错误，并给出修改建议。"}};
    trigger.CreatedAt = At(n);
    domain::ConversationTurn turn;
    turn.ID = "turn-" + id;
    turn.ConversationID = kConversation;
    turn.AgentID = kAgent;
    turn.Source = {.Kind = std::string(domain::kTurnSourceHuman), .Channel = "chat", .SourceMessageID = trigger.ID};
    turn.Status = std::string(domain::kRunCompleted);
    turn.CreatedAt = turn.StartedAt = turn.FinishedAt = At(n);
    Must(state.CreateConversationTurnWithMessage(ctx, turn, trigger), "create a turn");
    Must(state.CreateRun(ctx, {.ID = "run-" + id,
                               .ConversationID = kConversation,
                               .AgentID = kAgent,
                               .TurnID = turn.ID,
                               .Status = std::string(domain::kRunCompleted),
                               .CreatedAt = At(n),
                               .StartedAt = At(n),
                               .FinishedAt = At(n)}),
         "create a run");
  }
}

// One served state.db with its history, and the client's connection to it.
struct Served {
  explicit Served(int turns)
      : turns(turns),
        api(dir, nullptr, nullptr, [turns](store::SQLiteStore& state) { FillHistory(state, turns); }),
        conn(Dial(api.Addr())) {}

  static testsupport::RawHttpConn Dial(const std::string& addr) {
    auto conn = testsupport::RawHttpConn::Dial(addr);
    if (!conn) Die("dial: " + conn.error().Text());
    return std::move(*conn);
  }

  int turns;
  testsupport::TempDir dir;
  bench::ServedAPI api;
  testsupport::RawHttpConn conn;
};

// Built on first use and kept for the process: Google Benchmark calls a benchmark more than once.
Served& ServedWith(int turns) {
  static std::map<int, std::unique_ptr<Served>> served;
  std::unique_ptr<Served>& s = served[turns];
  if (!s) s = std::make_unique<Served>(turns);
  return *s;
}

void BM_StartRunByMessage(benchmark::State& state) {
  Served& s = ServedWith(static_cast<int>(state.range(0)));
  const std::string middle = std::to_string(s.turns / 2);
  const std::string body =
      base::EncodeJson(base::Json{{"conversationId", kConversation}, {"messageId", "msg-" + middle}});
  const std::vector<std::pair<std::string, std::string>> headers = {{"Content-Type", "application/json"}};
  for (auto _ : state) {
    Must(s.conn.SendRequest("POST", "/v1/runs", headers, body), "send");
    auto answer = s.conn.ReadResponse(false, kAnswerTimeout);
    if (!answer) Die("answer: " + answer.error().Text());
    if (answer->status != 202) Die("status " + std::to_string(answer->status) + ": " + answer->body);
    benchmark::DoNotOptimize(answer->body);
  }
  // The answer is the run the turn already has.
  Must(s.conn.SendRequest("POST", "/v1/runs", headers, body), "send");
  auto last = s.conn.ReadResponse(false, kAnswerTimeout);
  if (!last) Die("answer: " + last.error().Text());
  if (last->body.find("\"run-" + middle + "\"") == std::string::npos) Die("answer: " + last->body);
}
BENCHMARK(BM_StartRunByMessage)->ArgName("turns")->Arg(1000)->Arg(100000)->UseRealTime()->Unit(benchmark::kMicrosecond);

}  // namespace
}  // namespace velmar

int main(int argc, char** argv) {
  velmar::bench::RunBenchmarks(
      &argc, argv,
      {
          {"BM_StartRunByMessage/turns:100000/real_time", "BM_StartRunByMessage/turns:1000/real_time",
           "POST /v1/runs in 100,000 turns / in 1,000 (goal: near 1)"},
      });
  return 0;
}

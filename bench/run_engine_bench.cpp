// What a run costs as a user starts it: a chat message posted over HTTP to the program's local API
// (POST /api/conversations/{id}/messages), its turn delivered by the gateway and started by the run
// tracker, run by the run engine against the scriptable OpenAI-compatible server through the
// configured model client, finished in the store and noticed by the notice service. Timed from the
// request to the run's notice.
//
// - BM_BareClient / BM_Run (paced, unpaced): a 2,000-chunk answer read by the bare configured client,
//   and run as above; paced 1 ms a chunk (as a provider sends it) and as one burst. The ratio is what
//   the whole program adds to a streamed answer.
// - BM_OneTokenRun/N: a one-token answer in a conversation whose agent already has N finished turns
//   (its question, its answer and its run each), summarised by a context compaction as a long-lived
//   agent's history is. Goal: the same cost at 100 and at 100,000 turns (within 1.5x).
// - BM_MessagePosts/N: 100 messages posted back to back to that agent while its earlier turns run and
//   end; the counter post_p99_ms is the 99th percentile of the POST answers' time (goal: at most
//   50 ms at 100,000 turns).
// - BM_ToolCalls: in a conversation of its own, pairs of runs: one answering one token (T_0), one
//   whose first answer asks for K = 50 `read` calls of a small file at once and then answers one
//   token (T_K). Printed at the end: the median of (T_K - T_0) / K, the cost of one tool call
//   (goal: at most 1 ms).
//
// Usage: velmar_bench_run_engine [Google Benchmark flags]
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "bench/ratio_reporter.h"
#include "bench/served_api.h"
#include "internal/base/context.h"
#include "internal/llm/configured/client.h"
#include "internal/tools/builtins.h"
#include "tests/support/http_client.h"
#include "tests/support/openai_server.h"
#include "tests/support/temp_dir.h"

namespace velmar {
namespace {

using Clock = std::chrono::steady_clock;
using bench::Die;
using bench::Must;
using testsupport::OpenAIScript;

constexpr int kChunks = 2000;
constexpr int kPosts = 100;
constexpr int kToolCalls = 50;
constexpr const char* kStreamConversation = "conv-stream";
constexpr const char* kToolConversation = "conv-tools";
// The conversations with a history, by its length in turns.
constexpr int kHistories[] = {100, 100000};

std::string HistoryConversation(int turns) { return "conv-history-" + std::to_string(turns); }

OpenAIScript Answer(int chunks, bool paced) {
  OpenAIScript s;
  for (int i = 0; i < chunks; ++i) {
    if (paced) s.Pause(std::chrono::milliseconds(1));
    s.Text("token ");
  }
  s.Finish("stop").Usage(R"({"prompt_tokens":100,"completion_tokens":100})").Done();
  return s;
}

OpenAIScript ReadCalls(int calls) {
  OpenAIScript s;
  for (int i = 0; i < calls; ++i) s.ToolCall(i, "call-" + std::to_string(i), "read", R"({"file_path":"notes.txt"})");
  s.Finish("tool_calls").Done();
  return s;
}

double Seconds(Clock::duration d) { return std::chrono::duration<double>(d).count(); }

domain::Conversation Team(const std::string& id, const std::string& agent, const std::string& workspace) {
  domain::Conversation c;
  c.ID = id;
  c.Kind = "team";
  c.Title = "bench";
  c.Participants = {{.ID = agent, .EmployeeID = "e-" + agent, .Type = "004", .Name = agent}};
  c.WorkspacePath = workspace;
  return c;
}

// An agent's finished turns, as the program leaves them: the question with its turn, the run and the
// answer; then a compaction that summarises them all.
void WriteHistory(store::SQLiteStore& state, const std::string& conversation, const std::string& agent, int turns) {
  const base::Context ctx;
  const base::Time start = base::Time::FromUnix(1740758400, 0);
  std::string last_answer;
  for (int n = 0; n < turns; ++n) {
    const base::Time at = start.Add(std::chrono::seconds(n));
    // IDs are unique across the database, so each carries its conversation's.
    const std::string id = conversation + "-" + std::to_string(n);
    domain::Message question{.ID = "msg-q" + id, .ConversationID = conversation, .AgentID = agent, .Role = "user"};
    question.Content = {{.Type = "text", .Text = "请检查第 " + id + " 个构建错误，并给出修改建议。"}};
    question.CreatedAt = at;
    domain::ConversationTurn turn{.ID = "turn-" + question.ID,
                                  .ConversationID = conversation,
                                  .AgentID = agent,
                                  .TriggerMessageID = question.ID,
                                  .Source = {.Kind = "human", .Channel = "chat", .SourceMessageID = question.ID},
                                  .Status = std::string(domain::kRunCompleted),
                                  .CreatedAt = at};
    turn.StartedAt = turn.FinishedAt = at;
    question.TurnID = turn.ID;
    Must(state.CreateConversationTurnWithMessage(ctx, turn, question), "history turn");
    const domain::Run run{.ID = "run-" + id,
                          .ConversationID = conversation,
                          .AgentID = agent,
                          .TurnID = turn.ID,
                          .Status = std::string(domain::kRunCompleted),
                          .CreatedAt = at,
                          .StartedAt = at,
                          .FinishedAt = at};
    Must(state.CreateRun(ctx, run), "history run");
    domain::Message answer{.ID = "msg-a" + id, .ConversationID = conversation, .AgentID = agent, .Role = "assistant"};
    answer.Content = {{.Type = "text", .Text = "已修复：把缺少的头文件加进了 src/main.cpp。"}};
    answer.RunID = run.ID;
    answer.TurnID = turn.ID;
    answer.CreatedAt = at;
    Must(state.AddMessage(ctx, answer), "history answer");
    last_answer = answer.ID;
  }
  domain::Message summary{.ID = "msg-summary-" + conversation, .ConversationID = conversation, .AgentID = agent, .Role = "user"};
  summary.Content = {{.Type = "text", .Text = "此前的工作摘要：修复了一系列构建错误。"}};
  summary.CreatedAt = start;
  Must(state.UpsertAgentContextCompaction(ctx, {.ConversationID = conversation,
                                                .AgentID = agent,
                                                .Summary = "修复了一系列构建错误。",
                                                .SummaryMessage = summary,
                                                .ThroughMessageID = last_answer,
                                                .SummarizedMessageCount = 2 * turns,
                                                .CompactedAt = start}),
       "compaction");
}

class Bench {
 public:
  Bench()
      : model_(Start()),
        api_(dir_, nullptr,
             [](const std::shared_ptr<store::SQLiteStore>& state) {
               return tools::Builtins({.Stores = tools::BuiltinStores::Of(state)});
             },
             [this](store::SQLiteStore& state) { Fill(state); }) {
    std::filesystem::create_directories(dir_.File("workspace"));
    std::ofstream(dir_.File("workspace/notes.txt")) << "第一行\n第二行\n第三行\n";
  }

  // The bare configured client reading a scripted answer.
  double BareSeconds(int chunks, bool paced) {
    model_->Enqueue(Answer(chunks, paced));
    llm::configured::Options options;
    options.Store = &api_.Store();
    options.Env = [](std::string_view) -> std::optional<std::string> { return std::nullopt; };
    options.Logger = logging::NewLogger("error", "text");
    llm::configured::Client client(std::move(options));
    const auto start = Clock::now();
    auto stream = client.Stream(base::Context(), {.Messages = {{.Role = "user", .Content = {{.Type = "text", .Text = "hi"}}}}});
    if (!stream) Die("stream: " + stream.error().Text());
    int texts = 0;
    for (;;) {
      auto chunk = (*stream)->Recv();
      if (!chunk) break;
      texts += chunk->Type == "text";
    }
    (void)(*stream)->Close();
    const double seconds = Seconds(Clock::now() - start);
    if (texts != chunks) Die("bare client read " + std::to_string(texts) + " chunks");
    return seconds;
  }

  // One message posted and its run waited for, after the model's answers are queued.
  double RunSeconds(const std::string& conversation, const std::vector<OpenAIScript>& answers) {
    for (const OpenAIScript& answer : answers) model_->Enqueue(answer);
    const auto start = Clock::now();
    (void)Post(conversation);
    api_.WaitFinished(++runs_);
    return Seconds(Clock::now() - start);
  }

  // kPosts messages posted back to back, then all their runs waited for; the POST times, sorted.
  std::vector<double> PostSeconds(const std::string& conversation) {
    for (int i = 0; i < kPosts; ++i) model_->Enqueue(Answer(1, false));
    std::vector<double> posts;
    for (int i = 0; i < kPosts; ++i) posts.push_back(Post(conversation));
    api_.WaitFinished(runs_ += kPosts);
    std::sort(posts.begin(), posts.end());
    return posts;
  }

 private:
  std::unique_ptr<testsupport::OpenAIServer> Start() {
    auto started = testsupport::OpenAIServer::Start();
    if (!started) Die("model server: " + started.error().Text());
    return std::move(*started);
  }

  void Fill(store::SQLiteStore& state) {
    const base::Context ctx;
    auto saved = state.UpdateSettings(ctx, [this](domain::Settings s) {
      s.Model.DefaultModel = "local/chat";
      s.Model.Providers = {{.Name = "local", .BaseURL = model_->BaseURL(), .APIKey = "sk-bench"}};
      return base::Result<domain::Settings>(std::move(s));
    });
    if (!saved) Die("settings: " + saved.error().Text());
    std::vector<std::string> conversations = {kStreamConversation, kToolConversation};
    for (int turns : kHistories) conversations.push_back(HistoryConversation(turns));
    for (const std::string& id : conversations) {
      const std::string agent = "p-" + id;
      domain::Employee e{.ID = "e-" + agent, .ParticipantID = agent, .ConversationID = id, .Name = agent,
                         .Role = std::string(domain::kEmployeeRoleEmployee),
                         .Status = std::string(domain::kEmployeeStatusActive)};
      e.RuntimeConfig = domain::EmployeeRuntimeConfig{.SystemPrompt = "回答。", .Toolbox = {.Tools = {"*"}}};
      Must(state.CreateEmployee(ctx, e), "employee");
      Must(state.CreateConversation(ctx, Team(id, agent, dir_.File("workspace"))), "conversation");
      agents_[id] = agent;
    }
    for (int turns : kHistories) {
      const std::string id = HistoryConversation(turns);
      WriteHistory(state, id, agents_[id], turns);
    }
  }

  // The seconds the POST took to answer, on a connection of its own (a kept one would meet the
  // server's idle time-out during the long waits of the history benchmarks).
  double Post(const std::string& conversation) {
    const std::string body = R"({"agent_id":")" + agents_.at(conversation) +
                             R"(","content":"写一段回答","tool_permission_mode":"full_access"})";
    const auto start = Clock::now();
    auto answer = testsupport::Fetch(api_.Addr(), "POST", "/api/conversations/" + conversation + "/messages",
                                     {{"Content-Type", "application/json"}}, body);
    const double seconds = Seconds(Clock::now() - start);
    if (!answer) Die("answer: " + answer.error().Text());
    if (answer->status != 200) Die("status " + std::to_string(answer->status) + ": " + answer->body);
    return seconds;
  }

  testsupport::TempDir dir_;
  std::unique_ptr<testsupport::OpenAIServer> model_;
  std::map<std::string, std::string> agents_;  // the agent of each conversation
  bench::ServedAPI api_;
  int runs_ = 0;
};

Bench& TheBench() {
  static Bench bench;
  return bench;
}

void BM_BareClient(benchmark::State& state) {
  for (auto _ : state) state.SetIterationTime(TheBench().BareSeconds(kChunks, state.range(0) != 0));
}

void BM_Run(benchmark::State& state) {
  for (auto _ : state) {
    state.SetIterationTime(TheBench().RunSeconds(kStreamConversation, {Answer(kChunks, state.range(0) != 0)}));
  }
}

void BM_OneTokenRun(benchmark::State& state) {
  const std::string conversation = HistoryConversation(static_cast<int>(state.range(0)));
  for (auto _ : state) state.SetIterationTime(TheBench().RunSeconds(conversation, {Answer(1, false)}));
}

void BM_MessagePosts(benchmark::State& state) {
  const std::string conversation = HistoryConversation(static_cast<int>(state.range(0)));
  std::vector<double> posts;
  for (auto _ : state) {
    const auto start = Clock::now();
    posts = TheBench().PostSeconds(conversation);
    state.SetIterationTime(Seconds(Clock::now() - start));
  }
  state.counters["post_p50_ms"] = posts[posts.size() / 2] * 1000;
  state.counters["post_p99_ms"] = posts[posts.size() * 99 / 100] * 1000;
}

// The per-call figures of the pairs, for the median printed at the end.
std::vector<double> g_per_call_seconds;

void BM_ToolCalls(benchmark::State& state) {
  for (auto _ : state) {
    const double plain = TheBench().RunSeconds(kToolConversation, {Answer(1, false)});
    const double with_calls = TheBench().RunSeconds(kToolConversation, {ReadCalls(kToolCalls), Answer(1, false)});
    state.SetIterationTime(plain + with_calls);
    g_per_call_seconds.push_back((with_calls - plain) / kToolCalls);
  }
}

BENCHMARK(BM_BareClient)->ArgName("paced")->Arg(1)->Arg(0)->Iterations(3)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Run)->ArgName("paced")->Arg(1)->Arg(0)->Iterations(3)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_OneTokenRun)->Arg(100)->Arg(100000)->Iterations(30)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_MessagePosts)->Arg(100000)->Iterations(1)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ToolCalls)->Iterations(21)->UseManualTime()->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace velmar

int main(int argc, char** argv) {
  velmar::bench::RunBenchmarks(
      &argc, argv,
      {
          {"BM_Run/paced:1/iterations:3/manual_time", "BM_BareClient/paced:1/iterations:3/manual_time",
           "run over HTTP over the bare client, paced"},
          {"BM_Run/paced:0/iterations:3/manual_time", "BM_BareClient/paced:0/iterations:3/manual_time",
           "run over HTTP over the bare client, unpaced"},
          {"BM_OneTokenRun/100000/iterations:30/manual_time", "BM_OneTokenRun/100/iterations:30/manual_time",
           "one-token run at 100,000 turns over 100 turns (goal <= 1.5)"},
      });
  if (std::vector<double>& per_call = velmar::g_per_call_seconds; !per_call.empty()) {
    std::sort(per_call.begin(), per_call.end());
    std::printf("one read call: median of (T_50 - T_0) / 50 = %.3f ms (goal <= 1)\n",
                per_call[per_call.size() / 2] * 1000);
  }
  return 0;
}

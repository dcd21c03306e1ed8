// What the run engine adds to a streamed answer: a 2,000-chunk answer from the scriptable
// OpenAI-compatible server, read by the bare configured client, then run through Runtime::Run (a
// stored turn and "queued" run, deltas published on the bus, the answer stored, the run completed).
// Printed for the answer paced 1 ms a chunk (as a provider sends it) and unpaced (a burst), as the
// median wall time of several rounds each and their ratio; and a one-chunk answer, which shows the
// fixed cost of a run (loading the agent, the snapshot, the store writes of its start and end).
// Last, the cost of one tool call: a run whose answer asks for 20 no-op calls less one asking for 1,
// over 19 (each call's task, its stored result and its events).
//
// Usage: velmar_bench_run_engine [rounds]  (5 by default)
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "internal/base/context.h"
#include "internal/domain/id.h"
#include "internal/events/memory_bus.h"
#include "internal/llm/configured/client.h"
#include "internal/platform/memory_credential_store.h"
#include "internal/runtime/runtime.h"
#include "internal/store/sqlite_store.h"
#include "internal/toolapi/execution.h"
#include "tests/support/openai_server.h"
#include "tests/support/temp_dir.h"

namespace velmar {
namespace {

using Clock = std::chrono::steady_clock;
using testsupport::OpenAIScript;

constexpr int kChunks = 2000;
constexpr const char* kConversation = "conv-bench";
constexpr const char* kAgent = "p1";

[[noreturn]] void Die(const std::string& what) {
  std::fprintf(stderr, "run_engine_bench: %s\n", what.c_str());
  std::exit(1);
}

template <class T>
T Must(base::Result<T> result, const char* what) {
  if (!result) Die(std::string(what) + ": " + result.error().Text());
  return std::move(*result);
}

void Must(const base::Status& st, const char* what) {
  if (!st) Die(std::string(what) + ": " + st.error().Text());
}

OpenAIScript Answer(int chunks, bool paced) {
  OpenAIScript s;
  for (int i = 0; i < chunks; ++i) {
    if (paced) s.Pause(std::chrono::milliseconds(1));
    s.Text("token ");
  }
  s.Finish("stop").Usage(R"({"prompt_tokens":100,"completion_tokens":100})").Done();
  return s;
}

class NoopTool final : public toolapi::Tool {
 public:
  base::Result<domain::ToolResult> Execute(const base::Context&, const toolapi::Execution& e) const override {
    return domain::ToolResult{.ToolCallID = e.Call.ID, .Name = e.Call.Name, .Content = "ok"};
  }
  toolapi::Spec Spec() const override { return {.Name = "noop", .Description = "does nothing"}; }
};

OpenAIScript NoopCalls(int calls) {
  OpenAIScript s;
  for (int i = 0; i < calls; ++i) s.ToolCall(i, "call-" + std::to_string(i), "noop", "{}");
  s.Finish("tool_calls").Done();
  return s;
}

class Bench {
 public:
  Bench() {
    server_ = Must(testsupport::OpenAIServer::Start(), "server");
    store_ = Must(store::NewSQLiteStoreWithConfig(dir_.File("state.db"), dir_.File("config.yaml"),
                                                  std::make_shared<platform::MemoryCredentialStore>()),
                  "store");
    Must(store_->UpdateSettings(ctx_,
                                [this](domain::Settings s) {
                                  s.Model.DefaultModel = "local/chat";
                                  s.Model.Providers = {
                                      {.Name = "local", .BaseURL = server_->BaseURL(), .APIKey = "sk-bench"}};
                                  return base::Result<domain::Settings>(std::move(s));
                                }),
         "settings");
    domain::Conversation c;
    c.ID = kConversation;
    c.Kind = "team";
    c.Title = "bench";
    c.Participants = {{.ID = kAgent, .EmployeeID = "e1", .Type = "004", .Name = "bench"}};
    c.WorkspacePath = dir_.File("workspace");
    Must(store_->CreateConversation(ctx_, c), "conversation");
    domain::Employee e{.ID = "e1", .Name = "bench", .Role = "employee"};
    e.RuntimeConfig = domain::EmployeeRuntimeConfig{.SystemPrompt = "回答。", .Toolbox = {.Tools = {"*"}}};
    Must(store_->CreateEmployee(ctx_, e), "employee");

    llm::configured::Options options;
    options.Store = store_.get();
    options.Env = [](std::string_view) -> std::optional<std::string> { return std::nullopt; };
    options.Logger = logging::NewLogger("error", "text");
    client_ = std::make_shared<llm::configured::Client>(std::move(options));

    skills_.HomeDir = [this] { return std::optional<std::string>(dir_.File("home")); };
    runtime_ = std::make_unique<runtime::Runtime>(
        runtime::RuntimeOptions{.LLM = client_,
                                .Tools = std::make_shared<const toolapi::StaticRegistry>(
                                    toolapi::NewStaticRegistry({std::make_shared<NoopTool>()})),
                                .Stores = runtime::RuntimeStores::Of(store_),
                                .Events = bus_,
                                .LiveEvents = bus_,
                                .EventLog = store_,
                                .ContextWindow = 128000,  // no catalog look-up
                                .SkillEnvironment = &skills_,
                                .Logger = logging::NewLogger("error", "text")});
  }

  double BareSeconds(int chunks, bool paced) {
    server_->Enqueue(Answer(chunks, paced));
    const auto start = Clock::now();
    auto stream = Must(client_->Stream(ctx_, {.Messages = {{.Role = "user", .Content = {{.Type = "text", .Text = "hi"}}}}}),
                       "stream");
    int texts = 0;
    for (;;) {
      auto chunk = stream->Recv();
      if (!chunk) break;
      texts += chunk->Type == "text";
    }
    (void)stream->Close();
    const double seconds = Elapsed(start);
    if (texts != chunks) Die("bare client read " + std::to_string(texts) + " chunks");
    return seconds;
  }

  double RuntimeSeconds(int chunks, bool paced) {
    server_->Enqueue(Answer(chunks, paced));
    return TimedRun();
  }

  double ToolRunSeconds(int calls) {
    server_->Enqueue(NoopCalls(calls));
    server_->Enqueue(Answer(1, false));
    return TimedRun();
  }

 private:
  // Runtime::Run of a freshly queued turn, which must complete.
  double TimedRun() {
    const runcontract::RunInput input = QueueTurn();
    const auto start = Clock::now();
    domain::Run run = Must(runtime_->Run(ctx_, input), "run");
    const double seconds = Elapsed(start);
    if (run.Status != "completed") Die("run ended " + run.Status);
    return seconds;
  }

  static double Elapsed(Clock::time_point start) {
    return std::chrono::duration<double>(Clock::now() - start).count();
  }

  // A chat message with its turn and a "queued" run, as the gateway stores them.
  runcontract::RunInput QueueTurn() {
    const base::Time now = base::Time::Now().UTC();
    domain::Message message{.ID = domain::NewID("msg"), .ConversationID = kConversation, .AgentID = kAgent, .Role = "user"};
    message.Content = {{.Type = "text", .Text = "写一段长回答"}};
    message.CreatedAt = now;
    domain::ConversationTurn turn;
    turn.ID = "turn-" + message.ID;
    turn.ConversationID = kConversation;
    turn.AgentID = kAgent;
    turn.Source = {.Kind = "human", .Channel = "chat"};
    turn.Status = "running";
    turn.CreatedAt = now;
    turn.StartedAt = now;
    Must(store_->CreateConversationTurnWithMessage(ctx_, turn, message), "turn");
    domain::Run run{.ID = domain::NewID("run"), .ConversationID = kConversation, .AgentID = kAgent, .TurnID = turn.ID};
    run.Status = "queued";
    run.CreatedAt = now;
    Must(store_->CreateRun(ctx_, run), "run record");
    return {.RunID = run.ID, .ConversationID = kConversation, .AgentID = kAgent, .MessageID = message.ID,
            .TurnID = turn.ID, .ToolPermissionMode = "default"};
  }

  base::Context ctx_;
  testsupport::TempDir dir_;
  std::unique_ptr<testsupport::OpenAIServer> server_;
  std::shared_ptr<store::SQLiteStore> store_;
  std::shared_ptr<events::MemoryBus> bus_ = std::make_shared<events::MemoryBus>();
  std::shared_ptr<llm::configured::Client> client_;
  resources::SkillEnvironment skills_;
  std::unique_ptr<runtime::Runtime> runtime_;
};

double Median(std::vector<double> values) {
  std::sort(values.begin(), values.end());
  return values[values.size() / 2];
}

void Measure(Bench& bench, int chunks, bool paced, int rounds) {
  std::vector<double> bare, engine;
  for (int i = 0; i < rounds; ++i) {
    bare.push_back(bench.BareSeconds(chunks, paced));
    engine.push_back(bench.RuntimeSeconds(chunks, paced));
  }
  const double b = Median(bare), r = Median(engine);
  std::printf("%-8s %4d chunks  bare client %8.1f ms  Runtime::Run %8.1f ms  ratio %.3fx\n",
              paced ? "paced" : "unpaced", chunks, b * 1000, r * 1000, r / b);
}

void MeasureToolCall(Bench& bench, int rounds) {
  std::vector<double> one, twenty;
  for (int i = 0; i < rounds; ++i) {
    one.push_back(bench.ToolRunSeconds(1));
    twenty.push_back(bench.ToolRunSeconds(20));
  }
  const double o = Median(one), t = Median(twenty);
  std::printf("tool calls  1 call %8.1f ms  20 calls %8.1f ms  per extra call %.3f ms\n", o * 1000, t * 1000,
              (t - o) * 1000 / 19);
}

}  // namespace
}  // namespace velmar

int main(int argc, char** argv) {
  const int rounds = argc > 1 ? std::max(1, std::atoi(argv[1])) : 5;
  velmar::Bench bench;
  velmar::Measure(bench, velmar::kChunks, /*paced=*/true, rounds);
  velmar::Measure(bench, velmar::kChunks, /*paced=*/false, rounds);
  velmar::Measure(bench, 1, /*paced=*/false, rounds);
  velmar::MeasureToolCall(bench, rounds);
  return 0;
}

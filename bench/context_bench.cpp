// What the context's token estimate and one compaction pass cost next to what every model call
// pays anyway: encoding the same messages as the chat-completions request body. The history has
// 5,000 messages (user texts, assistant answers with reasoning and a tool call, long tool results);
// the pass prunes the old tool results and then drops the older part (no model call). The ratios
// are printed at the end.
#include <benchmark/benchmark.h>

#include <string>
#include <vector>

#include "bench/ratio_reporter.h"
#include "internal/base/json.h"
#include "internal/llm/openai/request_body.h"
#include "internal/runtime/compression_strategies.h"
#include "internal/runtime/context_compressor.h"
#include "internal/runtime/microcompact.h"

namespace {

namespace domain = velmar::domain;
namespace runtime = velmar::runtime;

constexpr int kCycles = 1250;  // four messages each

domain::Message message(std::string id, std::string role, std::string text) {
  domain::Message m;
  m.ID = std::move(id);
  m.ConversationID = "conv-bench";
  m.AgentID = "p1";
  m.Role = std::move(role);
  if (!text.empty()) m.Content = {{.Type = "text", .Text = std::move(text)}};
  return m;
}

std::string toolOutput(int cycle) {
  std::string out;
  for (int line = 0; out.size() < 6000; ++line) {
    out += "src/module_" + std::to_string(cycle) + ".cpp:" + std::to_string(line) +
           ": int value = compute(input, 42); // 计算结果并写回缓存\n";
  }
  return out;
}

std::vector<domain::Message> makeHistory() {
  std::vector<domain::Message> history;
  for (int i = 0; i < kCycles; ++i) {
    const std::string n = std::to_string(i);
    std::string question = "请检查第 " + n + " 个模块的实现，找出计算错误并说明修改方案。";
    while (question.size() < 300) question += "补充说明。";
    history.push_back(message("u" + n, "user", question));
    domain::Message call = message("a" + n, "assistant", "先读取文件。");
    call.ReasoningContent = std::string(400, 'r');
    call.ToolCalls = {{.ID = "call" + n,
                       .Name = "read",
                       .Arguments = {{"path", "src/module_" + n + ".cpp"}, {"offset", i}, {"limit", 2000}}}};
    history.push_back(std::move(call));
    const std::string output = toolOutput(i);
    domain::Message result = message("t" + n, "tool", output);
    result.ToolResult = domain::ToolResult{.ToolCallID = "call" + n, .Name = "read", .Content = output};
    history.push_back(std::move(result));
    history.push_back(message("r" + n, "assistant", std::string(500, 'x')));
  }
  return history;
}

const std::vector<domain::Message>& History() {
  static const std::vector<domain::Message> history = makeHistory();
  return history;
}

void BM_EncodeChatRequest(benchmark::State& state) {
  const velmar::llm::Request request{.Model = "local/chat", .Messages = History()};
  for (auto _ : state) {
    benchmark::DoNotOptimize(velmar::base::EncodeJson(velmar::llm::openai::BuildChatRequest(request)));
  }
}
BENCHMARK(BM_EncodeChatRequest)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_EstimateTokens(benchmark::State& state) {
  const velmar::base::Context ctx;
  for (auto _ : state) benchmark::DoNotOptimize(runtime::estimateMessageTokens(ctx, History()));
}
BENCHMARK(BM_EstimateTokens)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_CompactionPass(benchmark::State& state) {
  const velmar::base::Context ctx;
  domain::AgentState agent;
  agent.Conversation.ID = "conv-bench";
  agent.AgentConfig.ID = "p1";
  runtime::DefaultContextCompressor compressor;
  compressor.Strategies = {std::make_shared<runtime::ToolResultPruneStrategy>(),
                           std::make_shared<runtime::DropOldMessagesStrategy>()};
  // The ten kept calls alone stay above the trigger point, so pruning is followed by the drop.
  const runtime::ContextCompressionConfig config{.ContextWindow = 40000};
  for (auto _ : state) {
    auto result = compressor.Compress(ctx, nullptr, &agent, History(), config);
    if (!result || result->Strategy != runtime::kDropOldMessagesStrategyName) state.SkipWithError("no drop");
    benchmark::DoNotOptimize(result);
  }
}
BENCHMARK(BM_CompactionPass)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

int main(int argc, char** argv) {
  const std::string messages = std::to_string(History().size()) + " messages";
  velmar::bench::RunBenchmarks(&argc, argv,
                               {{"BM_EstimateTokens/real_time", "BM_EncodeChatRequest/real_time",
                                 "token estimate / request body encoding of " + messages},
                                {"BM_CompactionPass/real_time", "BM_EncodeChatRequest/real_time",
                                 "compaction pass (pruning, drop) / request body encoding of " + messages}});
  return 0;
}

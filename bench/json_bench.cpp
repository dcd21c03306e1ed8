// Encoding and decoding a typical assistant message: the work every stored message and every API
// answer does.
#include <benchmark/benchmark.h>

#include "internal/base/json.h"
#include "internal/domain/message.h"

namespace velmar {
namespace {

// Both benchmarks call this before their timed loop, so drawing the IDs and reading the clock are
// not part of the measured cost.
domain::Message SampleMessage() {
  domain::Message m;
  m.ID = domain::NewID("msg");
  m.ConversationID = domain::NewID("conv");
  m.AgentID = "developer";
  m.Role = std::string(domain::kRoleAssistant);
  // 400 plain bytes are followed by angle brackets, an ampersand and multi-byte characters, so the
  // encoder meets a long plain run as well as characters that JSON writers may handle specially.
  m.Content = {{.Type = "text", .Text = std::string(400, 'x') + " <tag> & 中文内容"}};
  m.ReasoningContent = std::string(200, 'r');
  m.ToolCalls = {{.ID = "call-1", .Name = "read_file", .Arguments = {{"path", "src/main.cpp"}, {"limit", 200}}}};
  m.RunID = domain::NewID("run");
  m.TurnID = "turn-" + m.ID;
  m.CreatedAt = base::Time::Now();
  return m;
}

void BM_EncodeMessage(benchmark::State& state) {
  const domain::Message m = SampleMessage();
  size_t bytes = 0;
  for (auto _ : state) {
    std::string text = base::ToJsonText(m);
    bytes += text.size();
    benchmark::DoNotOptimize(text);
  }
  state.SetBytesProcessed(static_cast<int64_t>(bytes));
}
BENCHMARK(BM_EncodeMessage);

void BM_DecodeMessage(benchmark::State& state) {
  const std::string text = base::ToJsonText(SampleMessage());
  for (auto _ : state) {
    auto m = base::FromJsonText<domain::Message>(text);
    benchmark::DoNotOptimize(m);
  }
  // Each pass decodes the same text, so the total is its length times the passes; the iteration
  // count is final only after the loop.
  state.SetBytesProcessed(static_cast<int64_t>(text.size() * state.iterations()));
}
BENCHMARK(BM_DecodeMessage);

}  // namespace
}  // namespace velmar

BENCHMARK_MAIN();

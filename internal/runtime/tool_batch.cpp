// The tool calls of a model answer.
#include "internal/runtime/errors.h"
#include "internal/runtime/runtime.h"

namespace velmar::runtime {

base::Status Runtime::runTools(const base::Context& ctx, domain::AgentState& state,
                               const std::vector<domain::ToolCall>& calls) {
  if (calls.empty()) return base::Ok();
  // Calls are not executed yet; the run ends here rather than answering the model without results.
  runLogger(ctx, &state)
      .Warn("工具调用暂不可用", {{"operation", "tool_batch"}, {"tool_calls", static_cast<int64_t>(calls.size())}});
  return base::Fail(ErrToolBatchUnavailable);
}

}  // namespace velmar::runtime

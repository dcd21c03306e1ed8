/*
 * Pins the exact JSON text of an internal agent event, so a renamed key, a changed key order or a
 * different omission rule fails the comparison.
 */
#include "internal/extensions/internal_agent.h"

#include <gtest/gtest.h>

#include "internal/base/json.h"

namespace velmar::extensions {
namespace {

TEST(InternalAgentEventTest, JsonLeavesOutEmptyFieldsButAlwaysCarriesTheTime) {
  const base::Time at = base::Time::ParseRFC3339("2026-05-01T10:00:00.123456789Z").value();
  // Iteration 0, the empty strings, the empty argument map and the false flag drop out, which
  // leaves the type and the time.
  EXPECT_EQ(base::ToJsonText(InternalAgentEvent{.Type = "agent.started", .CreatedAt = at}),
            R"({"type":"agent.started","createdAt":"2026-05-01T10:00:00.123456789Z"})");
  // Text stays unset here, so toolCallId follows iteration directly; the time keeps its nine
  // fractional digits.
  EXPECT_EQ(base::ToJsonText(InternalAgentEvent{.Type = "tool.started",
                                                .Iteration = 2,
                                                .ToolCallID = "c1",
                                                .ToolName = "read",
                                                .Arguments = {{"path", "a.md"}},
                                                .IsError = true,
                                                .CreatedAt = at}),
            R"({"type":"tool.started","iteration":2,"toolCallId":"c1","toolName":"read",)"
            R"("arguments":{"path":"a.md"},"isError":true,"createdAt":"2026-05-01T10:00:00.123456789Z"})");
}

}  // namespace
}  // namespace velmar::extensions

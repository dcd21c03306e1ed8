/*
 * Pins the JSON of the memory records with most fields unset, which is where the omission rules of
 * the field lists differ from one another.
 */
#include "internal/extensions/memory_records.h"

#include <gtest/gtest.h>

#include "internal/base/json.h"

namespace velmar::extensions {
namespace {

TEST(MemoryRecords, EmptyValuesLeaveOutOnlyTheOptionalKeysAndWriteZeroTimes) {
  // activeGeneration and lastError are gone, while the equally empty phase2Status stays as "".
  EXPECT_EQ(base::ToJsonText(MemoryInspectionOverview{}),
            R"({"enabled":false,"extractionRunning":false,"lastPublishedAt":"0001-01-01T00:00:00Z",)"
            R"("phase2Status":"","retryAfter":"0001-01-01T00:00:00Z","attemptCount":0,"rolloutCount":0,)"
            R"("projectCount":0,"summaryTokens":0,"summaryBudget":0})");
  // The empty snippet stays; just sourceRolloutIds is left out.
  EXPECT_EQ(base::ToJsonText(MemoryInspectionMatch{.Path = "a.md", .LineStart = 1, .LineEnd = 2}),
            R"({"path":"a.md","lineStart":1,"lineEnd":2,"snippet":""})");
  // The empty error is dropped, whereas the empty event list is written as null.
  EXPECT_EQ(base::ToJsonText(MemoryAgentSession{}),
            R"({"id":"","status":"","model":"","startedAt":"0001-01-01T00:00:00Z",)"
            R"("finishedAt":"0001-01-01T00:00:00Z","iterations":0,"toolCalls":0,"compactions":0,"events":null})");
  // Iteration, text and toolCallId are unset and leave no key; the unset time is still written as
  // the zero time.
  EXPECT_EQ(base::ToJsonText(MemoryAgentSessionEvent{.Sequence = 3, .Type = "tool_call", .ToolName = "memory_read",
                                                     .Arguments = {{"path", "a.md"}}, .IsError = true}),
            R"({"sequence":3,"type":"tool_call","toolName":"memory_read","arguments":{"path":"a.md"},)"
            R"("isError":true,"createdAt":"0001-01-01T00:00:00Z"})");
}

}  // namespace
}  // namespace velmar::extensions

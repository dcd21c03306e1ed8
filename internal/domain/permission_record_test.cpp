/*
 * Pins the JSON form of permission records and decisions. One test compares the exact text of a
 * sparsely filled record, which fixes key order and which empty fields are written. The other
 * sends a filled record through text and back, then checks the short and full forms of a decision.
 */
#include "internal/domain/permission_record.h"

#include <gtest/gtest.h>

#include <string>

#include "internal/base/json.h"

namespace velmar::domain {
namespace {

// With no answer set, the status and a zero resolution time are still written, while the empty
// reason and granted scope are left out. Inside the tool spec an empty description stays as "" and
// unset parameters become null.
TEST(PermissionRecordJsonTest, AnUnansweredRecordWritesTheZeroResolutionAndTheWholeToolSpec) {
  PermissionRecord r;
  r.Request.ID = "perm-1";
  r.Request.RunID = "run-1";
  r.Request.ToolCall = {.ID = "call-1", .Name = "write_file"};
  r.Request.ToolSpec = {.Name = "write_file", .Description = "", .PermissionMode = "ask"};
  r.Request.WorkspacePath = "/w";
  r.Request.CreatedAt = *base::Time::ParseRFC3339("2025-03-01T00:00:00.5Z");
  r.Status = "pending";
  EXPECT_EQ(base::ToJsonText(r),
            R"({"request":{"id":"perm-1","runId":"run-1","toolCall":{"id":"call-1","name":"write_file"},)"
            R"("toolSpec":{"name":"write_file","description":"","parameters":null,"permissionMode":"ask"},)"
            R"("workspacePath":"/w","createdAt":"2025-03-01T00:00:00.5Z"},"status":"pending",)"
            R"("resolvedAt":"0001-01-01T00:00:00Z"})");
}

TEST(PermissionRecordJsonTest, EveryFieldRoundTrips) {
  PermissionRecord r;
  // The three resources fill different fields, so each kind has to come back with its own set and
  // the rest at their defaults.
  r.Request = {.ID = "perm-2",
               .RunID = "run-1",
               .ConversationID = "conv-1",
               .AgentID = "dev",
               .ToolCall = {.ID = "c", .Name = "fetch", .Arguments = {{"url", "https://x"}}},
               .ToolSpec = {.Name = "fetch",
                            .Description = "d",
                            .Parameters = {{"type", "object"}},
                            .PermissionMode = "ask"},
               .Resources = {{.Kind = "network", .Domain = "x"},
                             {.Kind = "filesystem", .Path = "/a", .Access = "read", .Recursive = true},
                             {.Kind = "tool", .Tool = "fetch"}},
               .Justification = "need it",
               .WorkspacePath = "/w",
               .CreatedAt = *base::Time::ParseRFC3339("2025-03-01T08:00:00+08:00")};
  r.Status = "approved";
  r.Reason = "fine";
  r.GrantedScope = "run";
  r.ResolvedAt = *base::Time::ParseRFC3339("2025-03-01T08:01:00+08:00");
  // A field that was lost on the way would return with its default value and make the comparison
  // below fail.
  auto back = base::FromJsonText<PermissionRecord>(base::ToJsonText(r));
  ASSERT_TRUE(back) << back.error().Text();
  EXPECT_EQ(*back, r);

  // A refusal without a reason or scope writes the allowed flag alone.
  EXPECT_EQ(base::ToJsonText(PermissionDecision{.Allowed = false}), R"({"allowed":false})");
  EXPECT_EQ(base::ToJsonText(PermissionDecision{.Allowed = true, .Reason = "ok", .Scope = "once"}),
            R"({"allowed":true,"reason":"ok","scope":"once"})");
}

}  // namespace
}  // namespace velmar::domain

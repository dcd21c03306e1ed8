/*
 * Checks the status classes of runs against a table, then the keys and round trip of a run's JSON.
 */
#include "internal/domain/run.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "internal/base/json.h"

namespace velmar::domain {
namespace {

// Queued is active without being busy, which is the one difference between those two classes. The
// empty text and "Running" belong to no class, because statuses are compared exactly.
TEST(RunStatusTest, ClassesOfTheStatuses) {
  struct Case {
    std::string_view status;
    bool busy, active, final;
  } cases[] = {
      {kRunQueued, false, true, false},           {kRunRunning, true, true, false},
      {kRunWaitingPermission, true, true, false}, {kRunCancelling, true, true, false},
      {kRunCompleted, false, false, true},        {kRunFailed, false, false, true},
      {kRunCancelled, false, false, true},        {"", false, false, false},
      {"Running", false, false, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.status));
    EXPECT_EQ(RunStatusBusy(c.status), c.busy);
    EXPECT_EQ(RunStatusActive(c.status), c.active);
    EXPECT_EQ(RunStatusFinal(c.status), c.final);
  }
}

TEST(RunJsonTest, AlwaysWrittenKeysAndRoundTrip) {
  domain::Run run{
      .ID = "run-1", .ConversationID = "conv-1", .AgentID = "dev", .Status = std::string(kRunQueued)};
  const base::Json j = base::ToJson(run);
  std::vector<std::string> keys;
  // Collects the keys in the order they are held, so the check covers order as well as presence.
  // The empty error is the only field left out.
  for (auto it = j.begin(); it != j.end(); ++it) keys.push_back(it.key());
  EXPECT_EQ(keys,
            (std::vector<std::string>{"id", "conversationId", "agentId", "turnId", "diagnostics",
                                      "traceOrigin", "status", "createdAt", "startedAt", "finishedAt"}));
  EXPECT_EQ(j["turnId"], "");

  run.Error = "运行已取消";
  // One nanosecond past the second makes the comparison fail if the fraction is shortened anywhere
  // on the way.
  run.FinishedAt = *base::Time::ParseRFC3339("2025-03-01T00:00:00.000000001Z");
  auto back = base::FromJsonText<domain::Run>(base::ToJsonText(run));
  ASSERT_TRUE(back) << back.error().Text();
  EXPECT_EQ(*back, run);
}

}  // namespace
}  // namespace velmar::domain

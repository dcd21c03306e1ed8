/*
 * Checks the JSON form of tasks, employee plans and progress. Some tests compare the list of
 * top-level keys, which shows what is omitted when empty; another writes a task, reads it back and
 * compares the two.
 */
#include "internal/domain/team_task.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "internal/base/json.h"
#include "tests/support/json_keys.h"

namespace velmar::domain {
namespace {

// The parse result is dereferenced unchecked, so the text passed must be a valid RFC 3339 time.
base::Time At(std::string_view text) { return *base::Time::ParseRFC3339(text); }

TEST(TeamTaskJsonTest, ANewTaskWritesOnlyTheAlwaysWrittenKeys) {
  TeamTask t;
  t.ID = "task-1";
  t.TeamID = "T0001";
  t.ConversationID = "conv-1";
  t.Title = "t";
  t.Status = "unclaimed";
  t.Priority = "normal";
  t.Origin = "team";
  t.DispatchStatus = "pending";
  t.Revision = 1;
  // acceptanceCriteria, createdAt and updatedAt are listed though the test never sets them,
  // because their fields carry no omit rule. A new field without such a rule would have to be
  // added to this list.
  EXPECT_EQ(testsupport::JsonKeys(base::ToJson(t)),
            (std::vector<std::string>{"id", "teamId", "conversationId", "title", "acceptanceCriteria",
                                      "status", "priority", "origin", "dispatchStatus", "revision",
                                      "createdAt", "updatedAt"}));
}

TEST(TeamTaskJsonTest, StateTimesRoundTripAndStayAbsentWhenUnset) {
  TeamTask t;
  t.ID = "task-1";
  t.DependencyTaskIDs = {"task-0"};
  t.NeedsChairmanDecision = true;
  // The quarter second and the +08:00 offset are chosen to show loss: rounding to whole seconds or
  // rewriting in UTC would change the text checked at the end of the test.
  t.BlockedAt = At("2025-03-01T08:00:00.25+08:00");
  t.ArchivedAt = At("2025-03-02T00:00:00Z");
  t.VerificationEvidence = {"tests pass"};
  auto back = base::FromJsonText<TeamTask>(base::ToJsonText(t));
  ASSERT_TRUE(back) << back.error().Text();
  EXPECT_EQ(*back, t);
  EXPECT_FALSE(back->SubmittedAt.has_value());
  EXPECT_EQ(base::ToJson(t)["blockedAt"], "2025-03-01T08:00:00.25+08:00");
}

TEST(TeamTaskAgentPlanJsonTest, TodosAreAlwaysWritten) {
  TeamTaskAgentPlan p{.TaskID = "task-1", .EmployeeID = "emp-1", .Revision = 1};
  EXPECT_EQ(testsupport::JsonKeys(base::ToJson(p)), (std::vector<std::string>{"taskId", "employeeId", "revision", "todos",
                                                             "createdAt", "updatedAt"}));
  // Order stays 0 and is still written, since position 0 is a real place in the plan, whereas the
  // empty note is left out.
  p.Todos = {{.ID = "todo-1", .Content = "c", .Status = "pending"}};
  EXPECT_EQ(testsupport::JsonKeys(base::ToJson(p.Todos[0])),
            (std::vector<std::string>{"id", "content", "status", "order", "createdAt", "updatedAt"}));
  // The percentage is given by hand, 1*100/3 rounded down to 33. Only the writing is tested here,
  // not the calculation.
  EXPECT_EQ(base::ToJsonText(TeamTaskProgress{.Completed = 1, .Total = 3, .Percent = 33}),
            R"({"completed":1,"total":3,"percent":33})");
}

}  // namespace
}  // namespace velmar::domain

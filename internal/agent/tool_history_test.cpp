/*
 * Covers the repair pass, the normalising pass and the two in sequence, on small histories from
 * the shared builders. Expected orders are given as message IDs, and the ID of a synthetic result,
 * not known beforehand, is read from Added. Storage pointers are compared where the list must come
 * back uncopied.
 */
#include "internal/agent/tool_history.h"
#include "internal/agent/tool_history_test_util.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "internal/base/clock.h"

namespace velmar::agent {
namespace {

using ::testing::ElementsAre;
using ::testing::ElementsAreArray;

using testing::Call;
using testing::IDs;
using testing::Result;
using testing::User;

TEST(RepairIncompleteToolResults, AddsACancellationResultForEachUnansweredCall) {
  // Only c1 has a result, so exactly one cancellation, for c2, is expected.
  const std::vector<domain::Message> history = {User("u1"), Call("a1", "r1", {"c1", "c2"}),
                                                Result("t1", "r1", "c1")};
  // A fixed time with a +08:00 offset, so that the check on CreatedAt also proves the conversion:
  // 08:15:30 there is 00:15:30 in UTC.
  const base::ManualClock clock(base::Time::ParseRFC3339("2026-03-01T08:15:30+08:00").value());
  ToolResultRepair repair = RepairIncompleteToolResults("conv-x", history, clock);
  ASSERT_TRUE(repair.Changed);
  ASSERT_EQ(repair.Added.size(), 1u);
  const domain::Message& added = repair.Added[0];
  EXPECT_THAT(added.ID, ::testing::StartsWith("msg-"));
  EXPECT_EQ(added.ConversationID, "conv-x");
  EXPECT_EQ(added.AgentID, "p1");
  EXPECT_EQ(added.RunID, "r1");
  EXPECT_EQ(added.Role, "tool");
  ASSERT_EQ(added.Content.size(), 1u);
  EXPECT_EQ(added.Content[0].Type, "text");
  EXPECT_EQ(added.Content[0].Text, kInterruptedToolResultText);
  ASSERT_TRUE(added.ToolResult);
  // The name comes from the call, which the builder names "tool_" plus its ID.
  EXPECT_EQ(*added.ToolResult, (domain::ToolResult{.ToolCallID = "c2", .Name = "tool_c2",
                                                   .Content = std::string(kInterruptedToolResultText),
                                                   .IsError = true}));
  EXPECT_EQ(added.CreatedAt.FormatRFC3339Nano(), "2026-03-01T00:15:30Z") << "the clock's now, in UTC";
  // The cancellation goes behind t1, the result already in place, and not directly behind the
  // call.
  EXPECT_THAT(IDs(repair.Messages), ElementsAre("u1", "a1", "t1", added.ID));
}

TEST(RepairIncompleteToolResults, MovesAStrayResultOfTheSameRunBehindItsCall) {
  const std::vector<domain::Message> history = {Call("a1", "r1", {"c1"}), User("u1"), Result("t1", "r1", "c1")};
  // The real clock will do, as a moved result keeps its own time and no message is made.
  ToolResultRepair repair = RepairIncompleteToolResults("conv", history, base::SystemClock());
  EXPECT_TRUE(repair.Changed);
  EXPECT_TRUE(repair.Added.empty());
  EXPECT_THAT(IDs(repair.Messages), ElementsAre("a1", "t1", "u1"));
}

TEST(RepairIncompleteToolResults, LeavesAStrayResultOfAnotherRunAndCancelsTheCall) {
  // The call ID matches, but run r2 isn't the call's r1, so t1 is no stray result of this call. It
  // keeps its place after u1 and the call gets a cancellation.
  const std::vector<domain::Message> history = {Call("a1", "r1", {"c1"}), User("u1"), Result("t1", "r2", "c1")};
  ToolResultRepair repair = RepairIncompleteToolResults("conv", history, base::SystemClock());
  ASSERT_EQ(repair.Added.size(), 1u);
  EXPECT_THAT(IDs(repair.Messages), ElementsAre("a1", repair.Added[0].ID, "u1", "t1"));
}

TEST(RepairIncompleteToolResults, KeepsAResultDirectlyBehindItsCallWhateverItsRun) {
  // Repair doesn't compare runs for a result that directly follows its call. Normalising does
  // compare them, and would drop this t1.
  const std::vector<domain::Message> history = {Call("a1", "r1", {"c1"}), Result("t1", "other", "c1"), User("u1")};
  ToolResultRepair repair = RepairIncompleteToolResults("conv", history, base::SystemClock());
  EXPECT_FALSE(repair.Changed);
  EXPECT_TRUE(repair.Added.empty());
  EXPECT_EQ(repair.Messages, history);
}

TEST(RepairIncompleteToolResults, ReportsNoChangeWithoutToolMessages) {
  // With no call IDs this is an assistant message without tool calls, so neither pass treats it as
  // a call message.
  domain::Message plain_answer = Call("a1", "r1", {});
  const std::vector<domain::Message> history = {User("u1"), plain_answer, User("u2")};
  ToolResultRepair repair = RepairIncompleteToolResults("conv", history, base::SystemClock());
  EXPECT_FALSE(repair.Changed);
  EXPECT_EQ(repair.Messages, history);
  EXPECT_EQ(NormalizeToolMessageSequence(history), history);
}

// A history in shape is handed back as the very list given, not a copy of it: a run copies its
// agent's whole history, which must not happen twice more on every load.
TEST(ToolHistory, AHistoryInShapeComesBackAsTheListGiven) {
  std::vector<domain::Message> history = {User("u1"), Call("a1", "r1", {"c1", "c2"}),
                                          Result("t1", "r1", "c1"), Result("t2", "r1", "c2"), User("u2")};
  // The copy must be made before history is moved away, as it is what the final contents are
  // compared with.
  const std::vector<domain::Message> want = history;
  const domain::Message* storage = history.data();
  ToolResultRepair repair = RepairIncompleteToolResults("conv", std::move(history), base::SystemClock());
  EXPECT_FALSE(repair.Changed);
  EXPECT_EQ(repair.Messages.data(), storage);
  // Normalising collects t1 and t2 from its index rather than in passing, yet its picks still come
  // out as 0 to 4, which lets Apply return the input.
  std::vector<domain::Message> normalised = NormalizeToolMessageSequence(std::move(repair.Messages));
  EXPECT_EQ(normalised.data(), storage);
  EXPECT_EQ(normalised, want);
}

TEST(NormalizeToolMessageSequence, RebuildsOneResultPerCall) {
  struct Case {
    const char* name;
    std::vector<domain::Message> history;
    std::vector<std::string> want;
  };
  const std::string cancelled(kInterruptedToolResultText);
  // The cases differ in what the index holds for a call: a cancellation before a real result, a
  // cancellation alone, results stored out of call order, two real results, or no entry because
  // the call or the run doesn't match.
  const std::vector<Case> cases = {
      {"a real result beats an earlier cancellation",
       {Call("a1", "r1", {"c1"}), Result("x1", "r1", "c1", cancelled), User("u1"), Result("t1", "r1", "c1")},
       {"a1", "t1", "u1"}},
      {"a cancellation alone is kept",
       {Call("a1", "r1", {"c1"}), Result("x1", "r1", "c1", cancelled)},
       {"a1", "x1"}},
      {"results follow the order of the calls",
       {Call("a1", "r1", {"c1", "c2"}), Result("t2", "r1", "c2"), Result("t1", "r1", "c1")},
       {"a1", "t1", "t2"}},
      {"two stored results for one call give one",
       {Call("a1", "r1", {"c1"}), Result("t1", "r1", "c1"), Result("t1b", "r1", "c1")},
       {"a1", "t1"}},
      {"a result whose call is gone is dropped",
       {User("summary"), Result("t0", "r0", "c0"), Call("a1", "r1", {"c1"}), Result("t1", "r1", "c1")},
       {"summary", "a1", "t1"}},
      {"a result of another run answers nothing",
       {Call("a1", "r1", {"c1"}), Result("t1", "r2", "c1")},
       {"a1"}},
  };
  for (const Case& c : cases) {
    EXPECT_THAT(IDs(NormalizeToolMessageSequence(c.history)), ElementsAreArray(c.want)) << c.name;
  }
}

TEST(ToolHistory, RepairThenNormaliseGivesEveryCallOneResultDirectlyBehindIt) {
  const std::string cancelled(kInterruptedToolResultText);
  // Both kinds of gap in one history: c2 has no result anywhere and gets a cancellation behind t1,
  // while t3 stands after u2 and is moved behind a2. Normalising must then leave that order as it
  // is.
  const std::vector<domain::Message> history = {
      Call("a1", "r1", {"c1", "c2"}), Result("t1", "r1", "c1"), User("u1"),
      Call("a2", "r2", {"c3"}),       User("u2"),               Result("t3", "r2", "c3")};
  ToolResultRepair repair = RepairIncompleteToolResults("conv", history, base::SystemClock());
  ASSERT_EQ(repair.Added.size(), 1u);
  EXPECT_THAT(IDs(NormalizeToolMessageSequence(repair.Messages)),
              ElementsAre("a1", "t1", repair.Added[0].ID, "u1", "a2", "t3", "u2"));
}

}  // namespace
}  // namespace velmar::agent

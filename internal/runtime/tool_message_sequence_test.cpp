/*
 * Checks the clean-up of tool messages from three sides: which messages remain and in what order,
 * that a list in good shape keeps its storage, and what a failure result contains. Shape reduces a
 * list to short strings, so the table can state each expected order in one line.
 */
#include "internal/runtime/tool_message_sequence.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "internal/agent/tool_history_test_util.h"
#include "internal/base/clock.h"

namespace velmar::runtime {
namespace {

using ::testing::ElementsAre;
using ::testing::ElementsAreArray;

using agent::testing::Result;
using agent::testing::User;

// A call of run r1 in a conversation of its own, so that the failure results show where theirs
// comes from.
domain::Message Call(std::string id, std::vector<std::string> call_ids) {
  domain::Message m = agent::testing::Call(std::move(id), "r1", std::move(call_ids));
  m.ConversationID = "conv-of-call";
  return m;
}

// The IDs, with every synthetic result shown as "fail:<call ID>".
std::vector<std::string> Shape(const std::vector<domain::Message>& messages) {
  std::vector<std::string> shape;
  for (const auto& m : messages) {
    // A failure result is recognised by its text alone, so ordinary results in these tests must
    // not use that text.
    const bool synthetic = m.ToolResult && m.ToolResult->Content == kMissingToolResultText;
    shape.push_back(synthetic ? "fail:" + m.ToolResult->ToolCallID : m.ID);
  }
  return shape;
}

TEST(SanitizeToolMessageSequence, KeepsOnlyResultsDirectlyBehindTheirCall) {
  struct Case {
    const char* name;
    std::vector<domain::Message> messages;
    std::vector<std::string> want;
  };
  // Has the tool role but no ToolResult, so it can answer no call and must be dropped without the
  // missing value being read.
  domain::Message no_result{.ID = "bare", .Role = "tool"};
  const std::vector<Case> cases = {
      {"results separated by a user message are dropped and failed",
       {Call("a1", {"c1", "c2"}), User("u1"), Result("t1", "r1", "c1"), Result("t2", "r1", "c2")},
       {"a1", "fail:c1", "fail:c2", "u1"}},
      {"results keep their order; a missing one is failed after them",
       {Call("a1", {"c1", "c2", "c3"}), Result("t3", "r1", "c3"), Result("t1", "r1", "c1")},
       {"a1", "t3", "t1", "fail:c2"}},
      {"a second result, a foreign one and one without result are skipped",
       {Call("a1", {"c1"}), Result("t1", "r1", "c1"), Result("t1b", "r1", "c1"), Result("tx", "r1", "cx"), no_result,
        User("u1")},
       {"a1", "t1", "u1"}},
      {"a tool message without a call before it is dropped",
       {User("u1"), Result("t0", "r1", "c0"), User("u2")},
       {"u1", "u2"}},
      {"a history without tools is unchanged",
       {User("u1"), Call("a0", {}), User("u2")},
       {"u1", "a0", "u2"}},
  };
  for (const Case& c : cases) {
    // The function receives a copy of the case's list, and the comparison below shows that working
    // on it leaves the caller's list as it was.
    const std::vector<domain::Message> before = c.messages;
    EXPECT_THAT(Shape(sanitizeToolMessageSequence(c.messages, base::SystemClock())), ElementsAreArray(c.want))
        << c.name;
    EXPECT_EQ(c.messages, before) << c.name;
  }
}

// What every model call of a run goes through: a list already in shape must not be copied again.
TEST(SanitizeToolMessageSequence, AListInShapeComesBackAsTheListGiven) {
  std::vector<domain::Message> messages = {User("u1"), Call("a1", {"c1"}), Result("t1", "r1", "c1"),
                                           User("u2")};
  const std::vector<domain::Message> want = messages;
  // Moving a vector hands over its buffer, so the same address at the end proves that no new list
  // was built. The contents are compared as well, because the address alone would not reveal a
  // changed message.
  const domain::Message* storage = messages.data();
  std::vector<domain::Message> out = sanitizeToolMessageSequence(std::move(messages), base::SystemClock());
  EXPECT_EQ(out.data(), storage);
  EXPECT_EQ(out, want);
}

TEST(SanitizeToolMessageSequence, AFailureResultNamesItsCallAndTheCallsConversation) {
  // A fixed clock makes the creation time checkable: 08:15:30 at +08:00 is 00:15:30 in UTC, the
  // form expected below.
  const base::ManualClock clock(base::Time::ParseRFC3339("2026-03-01T08:15:30+08:00").value());
  auto out = sanitizeToolMessageSequence({Call("a1", {"c1"}), User("u1")}, clock);
  // ASSERT stops the test here on a wrong size, before out[1] is accessed.
  ASSERT_EQ(out.size(), 3u);
  const domain::Message& failed = out[1];
  EXPECT_EQ(failed.ConversationID, "conv-of-call");
  EXPECT_EQ(failed.RunID, "r1");
  EXPECT_EQ(failed.CreatedAt.FormatRFC3339Nano(), "2026-03-01T00:15:30Z");
  ASSERT_EQ(failed.Content.size(), 1u);
  EXPECT_EQ(failed.Content[0].Text, "工具调用缺少返回结果，已补齐为失败结果。");
  EXPECT_EQ(*failed.ToolResult, (domain::ToolResult{.ToolCallID = "c1", .Name = "tool_c1",
                                                    .Content = "工具调用缺少返回结果，已补齐为失败结果。",
                                                    .IsError = true}));
  EXPECT_THAT(Shape(out), ElementsAre("a1", "fail:c1", "u1"));
}

}  // namespace
}  // namespace velmar::runtime

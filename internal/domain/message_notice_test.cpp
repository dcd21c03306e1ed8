/*
 * Checks messageNoticeMatches against one sample notice, then the JSON form of a notice. The
 * sample serves both parts: its field values are what the filters are compared with, and it is
 * also the notice sent through JSON and back.
 */
#include "internal/domain/message_notice.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "internal/base/json.h"

namespace velmar::domain {
namespace {

// Builds an unread group-message notice with Summary, CreatedAt and ReadAt left at their defaults.
// The filter table repeats these values, so a change here must be made there as well.
MessageNotice Sample() {
  MessageNotice n;
  n.ID = "notice-1";
  n.Scope = "conversation";
  n.Kind = "group_message";
  n.Status = "unread";
  n.ConversationID = "conv-1";
  n.RunID = "run-1";
  n.MessageID = "msg-1";
  n.AgentID = "group";
  n.EmployeeID = "emp-1";
  n.TargetType = "group";
  n.TargetID = "group";
  n.Title = "群消息";
  return n;
}

TEST(MessageNoticeMatchesTest, IDsFirstThenEveryNonEmptyFieldExactly) {
  // Each case with one differing field sets only that field, so a false result can come from
  // nowhere else. Listing the notice's ID does not override the other fields: with Status "read"
  // the unread sample is still refused.
  struct Case {
    std::string name;
    MessageNoticeFilter filter;
    bool want;
  } cases[] = {
      {"empty filter", {}, true},
      {"ids contain it", {.IDs = {"x", "notice-1"}}, true},
      {"ids lack it", {.IDs = {"x"}}, false},
      {"ids contain it but a field differs", {.Status = "read", .IDs = {"notice-1"}}, false},
      {"every field equal",
       {.Status = "unread",
        .Scope = "conversation",
        .ConversationID = "conv-1",
        .RunID = "run-1",
        .AgentID = "group",
        .EmployeeID = "emp-1",
        .TargetType = "group",
        .TargetID = "group"},
       true},
      {"status", {.Status = "read"}, false},
      {"scope differs in case", {.Scope = "Conversation"}, false},
      {"conversation", {.ConversationID = "conv-2"}, false},
      {"run", {.RunID = "run-2"}, false},
      {"agent", {.AgentID = "dev"}, false},
      {"employee", {.EmployeeID = "emp-2"}, false},
      {"target type", {.TargetType = "agent"}, false},
      {"target id with trailing blank", {.TargetID = "group "}, false},
  };
  for (const auto& c : cases) EXPECT_EQ(messageNoticeMatches(Sample(), c.filter), c.want) << c.name;
}

TEST(MessageNoticeJsonTest, ReadAtIsAlwaysWrittenAndEmptyReferencesAreLeftOut) {
  MessageNotice n;
  n.ID = "notice-1";
  n.Scope = "company";
  n.Kind = "company_message";
  n.Status = "unread";
  n.TargetType = "company_communication";
  n.TargetID = "company";
  n.Title = "t";
  // The +08:00 offset must come out as it went in; the time is not converted to UTC when written.
  n.CreatedAt = *base::Time::ParseRFC3339("2025-03-01T08:00:00+08:00");
  // readAt has no omit rule, so an unread notice writes the zero time, year 0001, instead of
  // dropping the key.
  EXPECT_EQ(base::ToJsonText(n),
            R"({"id":"notice-1","scope":"company","kind":"company_message","status":"unread",)"
            R"("targetType":"company_communication","targetId":"company","title":"t",)"
            R"("createdAt":"2025-03-01T08:00:00+08:00","readAt":"0001-01-01T00:00:00Z"})");
  // The sample's two times are zero, so this also shows that the zero time's text parses back to
  // an equal value.
  auto back = base::FromJsonText<MessageNotice>(base::ToJsonText(Sample()));
  ASSERT_TRUE(back) << back.error().Text();
  EXPECT_EQ(*back, Sample());
}

}  // namespace
}  // namespace velmar::domain

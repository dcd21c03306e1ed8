#include "internal/domain/event.h"

#include <gtest/gtest.h>

#include <string>

#include "internal/base/json.h"

namespace velmar::domain {
namespace {

TEST(EventJsonTest, SequenceIsNeverWrittenAndAbsentPayloadIsLeftOut) {
  const Event event{.Sequence = 42, .ID = "evt-1", .Type = "run.started", .RunID = "run-1"};
  const std::string text = base::ToJsonText(event);
  EXPECT_EQ(text, R"({"id":"evt-1","type":"run.started","runId":"run-1","conversationId":"",)"
                  R"("createdAt":"0001-01-01T00:00:00Z"})");
  auto back = base::FromJsonText<Event>(text);
  ASSERT_TRUE(back) << back.error().Text();
  EXPECT_EQ(back->Sequence, 0);
  EXPECT_TRUE(back->Payload.IsNull());
}

TEST(EventJsonTest, PayloadComesBackAsGenericJson) {
  const Event event{
      .ID = "evt-1",
      .Type = "tool.completed",
      .RunID = "run-1",
      .ConversationID = "conv-1",
      .Payload = base::AnyJson{{"name", "read"}, {"isError", false}, {"n", 3}, {"list", {1, "a"}}},
      .CreatedAt = *base::Time::ParseRFC3339("2025-03-01T08:15:30.1234567+08:00")};
  const std::string text = base::ToJsonText(event);
  EXPECT_NE(text.find(R"("payload":{"isError":false,"list":[1,"a"],"n":3,"name":"read"})"), std::string::npos)
      << text;
  auto back = base::FromJsonText<Event>(text);
  ASSERT_TRUE(back) << back.error().Text();
  EXPECT_EQ(*back, event);
}

}  // namespace
}  // namespace velmar::domain

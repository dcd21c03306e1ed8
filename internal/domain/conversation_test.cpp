#include "internal/domain/conversation.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "internal/base/json.h"
#include "tests/support/json_keys.h"

namespace velmar::domain {
namespace {

base::Time At(std::string_view text) { return *base::Time::ParseRFC3339(text); }

TEST(ConversationJsonTest, EmptyRecordWritesOnlyTheAlwaysWrittenKeys) {
  const base::Json j = base::ToJson(Conversation{.ID = "conv-1"});
  EXPECT_EQ(testsupport::JsonKeys(j), (std::vector<std::string>{"id", "title", "threadId", "team", "workspacePath",
                                               "reasoningEffort", "createdAt", "updatedAt"}));
  EXPECT_EQ(j["team"].dump(), R"({"teamTemplateId":"","name":"","leaderAgentType":""})");
  EXPECT_EQ(j["createdAt"], "0001-01-01T00:00:00Z");
}

TEST(ConversationJsonTest, SidebarOrderAndArchiveTimeAreWrittenWhenPresent) {
  Conversation c{.ID = "conv-1"};
  c.SidebarOrder = 0;  // a given place, even the first one
  c.ArchivedAt = At("2025-03-01T08:15:30.100+08:00");
  const std::string text = base::ToJsonText(c);
  EXPECT_NE(text.find(R"("sidebarOrder":0)"), std::string::npos) << text;
  EXPECT_NE(text.find(R"("archivedAt":"2025-03-01T08:15:30.1+08:00")"), std::string::npos) << text;

  auto back = base::FromJsonText<Conversation>(text);
  ASSERT_TRUE(back) << back.error().Text();
  EXPECT_EQ(*back, c);
  EXPECT_FALSE(base::FromJsonText<Conversation>(R"({"id":"conv-2"})")->SidebarOrder.has_value());
}

TEST(ConversationJsonTest, FullRecordRoundTrips) {
  Conversation c{
      .ID = "conv-1",
      .GroupID = "G0001",
      .TeamID = "T0001",
      .Kind = std::string(kConversationKindTeam),
      .Title = "研发部",
      .NameSource = std::string(kNameSourceAutoPending),
      .ThreadID = "thread-1",
      .Team = {.TeamTemplateID = "dev",
               .Name = "研发",
               .Description = "d",
               .CollaborationProtocol = "p",
               .LeaderAgentType = "001",
               .AgentTypes = {{.Type = "002", .MaxCount = 3, .AutoJoin = true}}},
      .Participants = {{.ID = "leader",
                        .EmployeeID = "emp-1",
                        .Type = "001",
                        .Name = "Lead",
                        .Title = "组长",
                        .Role = std::string(kEmployeeRoleTeamLeader),
                        .Appearance = "style-01",
                        .Gender = std::string(kEmployeeGenderMale),
                        .IsLeader = true,
                        .JoinedAt = At("2025-03-01T00:00:00Z")},
                       {.ID = "dev", .Type = "002", .Name = "Dev"}},
      .WorkspacePath = "/w",
      .WorkspaceRoots = {"/x"},
      .SidebarOrder = 4,
      .ReasoningEffort = "high",
      .CreatedAt = At("2025-03-01T00:00:00Z"),
      .UpdatedAt = At("2025-03-02T00:00:00.5Z"),
  };
  const base::Json j = base::ToJson(c);
  EXPECT_EQ(testsupport::JsonKeys(j["participants"][1]), (std::vector<std::string>{"id", "type", "name", "joinedAt"}));
  auto back = base::FromJsonText<Conversation>(base::EncodeJson(j));
  ASSERT_TRUE(back) << back.error().Text();
  EXPECT_EQ(*back, c);
}

TEST(ConversationItemJsonTest, SequenceIsAlwaysWrittenAndRecordsOnlyWhenPresent) {
  const ConversationItem item{
      .ID = "item-msg-1", .ConversationID = "conv-1", .Kind = std::string(kItemKindMessage)};
  const base::Json j = base::ToJson(item);
  EXPECT_EQ(testsupport::JsonKeys(j), (std::vector<std::string>{"id", "sequence", "conversationId", "kind", "createdAt"}));
  EXPECT_EQ(j["sequence"], 0);

  ConversationItem full = item;
  full.TurnID = "turn-1";
  full.RunID = "run-1";
  full.AgentID = "dev";
  full.Kind = kItemKindNotice;
  full.Message = Message{.ID = "msg-1", .Role = std::string(kRoleUser)};
  full.Notice = ConversationNotice{.Channel = "direct", .Title = "t"};
  full.Event = Event{.ID = "evt-1", .Type = "run.started"};
  auto back = base::FromJsonText<ConversationItem>(base::ToJsonText(full));
  ASSERT_TRUE(back) << back.error().Text();
  EXPECT_EQ(*back, full);
}

}  // namespace
}  // namespace velmar::domain

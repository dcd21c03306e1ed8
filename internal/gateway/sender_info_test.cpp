/*
 * Checks how a sender's description is built and written out, and which messages gain the reply
 * instruction. The sender test passes no employee store, so its results come from the
 * configuration, the conversation and the participants alone. The reply test builds its senders by
 * hand and runs one table through metadataNeedReply and withReplyInstruction, so the two must
 * agree on every row.
 */
#include "internal/gateway/sender_info.h"

#include <gtest/gtest.h>

#include "internal/base/json.h"

namespace velmar::gateway {
namespace {

// The padded values let exact comparisons prove trimming. The order of participants matters too:
// the full "a1" precedes its duplicate, and swapping them would give the name of the second.
domain::Conversation team() {
  domain::Conversation c{.ID = "conv-1", .TeamID = " T0001 ", .Title = "研发部"};
  c.Team.Name = " 研发 ";
  c.Participants = {{.ID = "a1",
                     .EmployeeID = " 0007 ",
                     .Type = " 002 ",
                     .Name = " Ann ",
                     .Title = " 工程师 ",
                     .Role = "employee",
                     .Appearance = "female-02"},
                    {.ID = "a2", .Type = "003", .Name = "  "},
                    {.ID = "a1", .Name = "second a1 is never read"}};
  return c;
}

TEST(MessageSenderInfoTest, DescribesTheSenderByConfigurationThenParticipant) {
  // The configuration's " a1 " must be trimmed before it can match participant "a1", whose name
  // then replaces "config name".
  const MessageSenderInfo ann = messageSenderInfo({}, nullptr, team(), {.ID = " a1 ", .Name = "config name"});
  EXPECT_EQ(ann, (MessageSenderInfo{.AgentID = "a1",
                                    .AgentName = "Ann",
                                    .AgentType = "002",
                                    .EmployeeID = "0007",
                                    .EmployeeName = "Ann",
                                    .Title = "工程师",
                                    .Role = "employee",
                                    .ConversationID = "conv-1",
                                    .TeamID = "T0001",
                                    .TeamName = "研发",
                                    .Appearance = "female-02"}));
  // Eleven members give nine keys: the conversation ID and the appearance are not part of the
  // event.
  EXPECT_EQ(ann.eventFields(), (std::map<std::string, std::string>{{"fromAgentId", "a1"},
                                                                   {"fromAgentName", "Ann"},
                                                                   {"fromAgentRole", "employee"},
                                                                   {"fromAgentTitle", "工程师"},
                                                                   {"fromAgentType", "002"},
                                                                   {"fromEmployeeId", "0007"},
                                                                   {"fromEmployeeName", "Ann"},
                                                                   {"fromTeamId", "T0001"},
                                                                   {"fromTeamName", "研发"}}));
  EXPECT_EQ(ann.noticeFields().at("from_employee_id"), "0007");
  EXPECT_EQ(ann.noticeFields().size(), 9u);

  // The name of "a2" is two blanks, which must not overwrite "Dev".
  const MessageSenderInfo blank_name = messageSenderInfo({}, nullptr, team(), {.ID = "a2", .Name = "Dev"});
  EXPECT_EQ(blank_name.displayName(), "Dev") << "a blank participant name keeps the configuration's";

  domain::Conversation no_team = team();
  // The map is compared whole, so a team value left here would add a key and fail the check below.
  no_team.TeamID.clear();
  no_team.Team.Name.clear();
  // "x9" matches no participant, so the ID also fills the name and both keys appear.
  const MessageSenderInfo stranger = messageSenderInfo({}, nullptr, no_team, {.ID = " x9 "});
  EXPECT_EQ(stranger.displayName(), "x9") << "a sender without name is shown by its ID";
  EXPECT_EQ(stranger.eventFields(), (std::map<std::string, std::string>{{"fromAgentId", "x9"}, {"fromAgentName", "x9"}}));
}

TEST(ReplyInstructionTest, OnlyAskedRepliesFromEmployeesGainTheInstruction) {
  const MessageSenderInfo employee{.AgentID = "a1", .EmployeeID = " 0007 "};
  const MessageSenderInfo no_employee{.AgentID = "a1", .EmployeeID = "  "};
  const std::string instruction =
      "必须使用 send_message 回复发送方，target_id=0007。普通文本只会显示给董事长，发送方员工收不到。";
  const struct {
    std::string name;
    // AnyJson lets one column hold text, booleans, numbers and null: text "1" asks for a reply,
    // number 1 does not.
    base::AnyJson need_reply;
    bool asks;
  } cases[] = {
      {"Yes with a blank", "Yes ", true}, {"true", true, true},  {"TRUE text", " TRUE", true}, {"y", "y", true},
      {"1 text", "1", true},              {"on", "on", false},   {"number 1", 1, false},       {"false", false, false},
      {"null", nullptr, false},           {"no", "no", false},
  };
  for (const auto& c : cases) {
    const MessageMetadata metadata{{"need_reply", c.need_reply}, {"topic", "x"}};
    EXPECT_EQ(metadataNeedReply(metadata), c.asks) << c.name;
    // Starting from a copy also proves that "topic" survives and that rows not asking stay
    // unchanged.
    MessageMetadata want = metadata;
    if (c.asks) want["instruction"] = instruction;
    EXPECT_EQ(withReplyInstruction(metadata, employee), want) << c.name;
    EXPECT_EQ(withReplyInstruction(metadata, no_employee), metadata) << c.name;
  }
  // A missing key counts as not asking.
  EXPECT_FALSE(metadataNeedReply({}));
  EXPECT_TRUE(withReplyInstruction({}, employee).empty());
}

}  // namespace
}  // namespace velmar::gateway

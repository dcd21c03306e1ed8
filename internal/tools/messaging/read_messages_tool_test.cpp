/*
 * Runs the tool against the fixture's store and checks three things together: the exact JSON text,
 * the blocks and claim ID beside it, and the receipt states left in the database. Mail is stored
 * through the store's own interface, while the states are read back by SQL, so a claim is seen as
 * it was stored. The argument errors are covered by a table.
 */
#include "internal/tools/messaging/read_messages_tool.h"

#include <gtest/gtest.h>

#include "internal/tools/team/company_test_util.h"

namespace velmar::tools::messaging {
namespace {

using store::testing::At;

class ReadMessagesTest : public team::testing::CompanyFixture {
 protected:
  // The base set-up has to run first, because the tool takes its share of store_ here; before
  // that, tool_ has no mailbox.
  void SetUp() override {
    CompanyFixture::SetUp();
    tool_ = ReadMessagesTool(store_);
  }

  // The sender and the need_reply metadata are the same for each mail, and seconds sets the
  // creation time: 2 shows up as 00:00:02Z in the expected JSON.
  void Mail(const std::string& id, int seconds, std::vector<domain::ContentBlock> content,
            const std::string& recipient = "dev") {
    const std::string recipients[] = {recipient};
    ASSERT_TRUE(store_->CreateMailboxMessage(
        ctx_,
        {.ID = id, .ConversationID = "conv-a", .Scope = "employee",
         .Sender = {.Kind = "agent", .AgentID = "lead", .EmployeeID = "0001", .Name = "Lead"},
         .Content = std::move(content), .Metadata = {{"need_reply", true}}, .CreatedAt = At(seconds)},
        recipients));
  }
  // The state comes back as query output, with a line end after the row, hence "read\n" in the
  // expectations.
  std::string Receipt(const std::string& id) {
    return Sql("SELECT state FROM mailbox_receipts WHERE message_id = '" + id + "';");
  }

  ReadMessagesTool tool_{nullptr};  // over the store once it is open
};

TEST_F(ReadMessagesTest, AnEmptyMailboxClaimsNothing) {
  auto result = tool_.Execute(ctx_, Call(tool_, base::AnyJson::object(), "dev"));
  ASSERT_TRUE(result) << result.error().Text();
  EXPECT_EQ(result->Content, "{\n  \"messages\": [],\n  \"errors\": []\n}");
  // With no receipt to claim, the claim ID stays empty although the call succeeds.
  EXPECT_EQ(result->MailboxReadClaimID, "");
}

TEST_F(ReadMessagesTest, ExplicitIDsAnswerInRequestOrderAndClaimOnlyTheUnread) {
  Mail("mail-read", 1, {{.Type = "text", .Text = "旧的"}});
  Mail("mail-new", 2, {{.Type = "text", .Text = "新的 <b>"}});
  Mail("mail-other", 3, {{.Type = "text", .Text = "不是你的"}}, "qa");
  // Claiming and then finalising takes mail-read from unread to read before the tool runs, so the
  // call below meets one read, one unread, one missing and one foreign message.
  auto first = store_->ClaimMailboxMessages(ctx_, "conv-a", "dev", std::vector<std::string>{"mail-read"}, At(5));
  ASSERT_TRUE(first);
  ASSERT_TRUE(store_->FinalizeMailboxReadClaim(ctx_, first->ClaimID, At(6)));

  // The newer mail is asked for first, so the answer shows request order and not creation order.
  // The blanks around mail-read must be trimmed for it to be found.
  auto result = tool_.Execute(
      ctx_, Call(tool_, {{"message_ids", {"mail-new", " mail-read ", "mail-missing", "mail-other"}}}, "dev"));
  ASSERT_TRUE(result) << result.error().Text();
  EXPECT_EQ(result->Content, R"({
  "messages": [
    {
      "message_id": "mail-new",
      "source_message_id": "mail-new",
      "scope": "employee",
      "sender": {
        "kind": "agent",
        "agentId": "lead",
        "employeeId": "0001",
        "name": "Lead"
      },
      "content": [
        {
          "type": "text",
          "text": "新的 \u003cb\u003e"
        }
      ],
      "metadata": {
        "need_reply": true
      },
      "created_at": "2025-03-01T00:00:02Z"
    },
    {
      "message_id": "mail-read",
      "source_message_id": "mail-read",
      "scope": "employee",
      "sender": {
        "kind": "agent",
        "agentId": "lead",
        "employeeId": "0001",
        "name": "Lead"
      },
      "content": [
        {
          "type": "text",
          "text": "旧的"
        }
      ],
      "metadata": {
        "need_reply": true
      },
      "created_at": "2025-03-01T00:00:01Z"
    }
  ],
  "errors": [
    {
      "message_id": "mail-missing",
      "code": "not_found_or_forbidden",
      "message": "消息不存在或无权读取"
    },
    {
      "message_id": "mail-other",
      "code": "not_found_or_forbidden",
      "message": "消息不存在或无权读取"
    }
  ]
})");
  EXPECT_NE(result->MailboxReadClaimID, "");
  // The tool stops at "claimed"; reading an already read message leaves it "read", and asking for
  // a mail addressed to qa leaves that receipt "unread".
  EXPECT_EQ(Receipt("mail-new"), "claimed\n");
  EXPECT_EQ(Receipt("mail-read"), "read\n");
  EXPECT_EQ(Receipt("mail-other"), "unread\n");
}

TEST_F(ReadMessagesTest, ImagesTravelBesideTheText) {
  const domain::ContentBlock image{.Type = "image_url", .ImageURL = "data:image/png;base64,AAAA"};
  // Of the two image blocks, the one with a blank URL must not become a transient block.
  Mail("mail-1", 1, {{.Type = "text", .Text = "看图"}, image, {.Type = "image_url", .ImageURL = "  "}});
  auto result = tool_.Execute(ctx_, Call(tool_, base::AnyJson::object(), "dev"));
  ASSERT_TRUE(result) << result.error().Text();
  EXPECT_EQ(result->TransientBlocks, std::vector<domain::ContentBlock>{image});
  // The image also stays in the JSON content, so the transient block is a second copy and not a
  // replacement.
  EXPECT_NE(result->Content.find("data:image/png;base64,AAAA"), std::string::npos);
  EXPECT_EQ(Receipt("mail-1"), "claimed\n");
}

// Null counts as a given value of the wrong type, not as an absent argument. The last two rows
// show that blankness and repeats are judged after trimming.
TEST_F(ReadMessagesTest, MessageIDsMustBeDistinctNonEmptyText) {
  const struct {
    base::AnyJson ids;
    std::string want;
  } cases[] = {
      {"a", "message_ids 必须是字符串数组"},
      {nullptr, "message_ids 必须是字符串数组"},
      {base::AnyJson::array(), "message_ids 显式传入时不能为空；读取全部未读消息请省略该参数"},
      {{1}, "message_ids 只能包含非空字符串"},
      {{"a", "  "}, "message_ids 只能包含非空字符串"},
      {{"a", " a "}, "message_ids 不能包含重复 ID"},
  };
  for (const auto& c : cases) EXPECT_EQ(Error(tool_, {{"message_ids", c.ids}}, "dev"), c.want) << c.ids.dump();
}

}  // namespace
}  // namespace velmar::tools::messaging

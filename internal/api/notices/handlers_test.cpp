// The notice endpoints over a real loopback socket through the assembled API, with a real
// state.db behind the notice service that the assembly builds and hands to the gateway.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "internal/assembly/endpoint_test_util.h"
#include "internal/base/json.h"

namespace velmar::api::notices {
namespace {

using assembly::testing::Answer;

// Builds a notice in conv-1 aimed at one target. The second is added to a fixed base time, so it
// decides the notice's place in a listing whatever the insertion order. AgentID repeats the
// target, even for a group. ReadAt is set only for the read status, which keeps the two fields
// consistent.
domain::MessageNotice Notice(std::string id, int second, std::string_view target_type, std::string target,
                             std::string_view status = domain::kNoticeUnread) {
  return {.ID = std::move(id),
          .Scope = "conversation",
          .Kind = target_type == domain::kNoticeTargetGroup ? "group_message" : "direct_message",
          .Status = std::string(status),
          .ConversationID = "conv-1",
          .AgentID = target,
          .TargetType = std::string(target_type),
          .TargetID = target,
          .Title = "标题",
          .CreatedAt = base::Time::FromUnix(1767225600 + second, 0),
          .ReadAt = status == domain::kNoticeRead ? base::Time::FromUnix(1767225700, 0) : base::Time{}};
}

// Gives each test a store holding one team conversation, conv-1, with the participants p1
// (employee e1) and p2 (employee e2). Tests add notices straight to the store and then look at
// them through HTTP calls.
class NoticeEndpointsTest : public assembly::testing::EndpointTest {
 protected:
  void SetUp() override {
    // The base set-up has to run first, because the conversation below is written through store_.
    EndpointTest::SetUp();
    domain::Conversation c{.ID = "conv-1",
                           .Kind = "team",
                           .Title = "登录改版",
                           .Participants = {{.ID = "p1", .EmployeeID = "e1", .Name = "小林"},
                                            {.ID = "p2", .EmployeeID = "e2", .Name = "小王"}},
                           .CreatedAt = base::Time::Now().UTC()};
    c.UpdatedAt = c.CreatedAt;
    ASSERT_TRUE(store_->CreateConversation(ctx_, c));
  }

  // A failed ASSERT returns from this helper only. The remaining notices are then not created, but
  // the calling test carries on with the failure recorded.
  void Create(const std::vector<domain::MessageNotice>& notices) {
    for (const domain::MessageNotice& n : notices) ASSERT_TRUE(store_->CreateMessageNotice(ctx_, n)) << n.ID;
  }

  // A mark-read request whose body, when it has one, is sent as content_type.
  Answer MarkRead(const std::string& body, const std::string& content_type) {
    // With an empty body content_type is not used, and the request goes out with neither body nor
    // that header.
    if (body.empty()) return Call("POST", "/api/message-notices/read");
    return Call("POST", "/api/message-notices/read", body, {{"Content-Type", content_type}});
  }
  // Returns the IDs in the order the server listed them, so comparisons check sorting too. EXPECT
  // is used since a gtest ASSERT cannot stand in a function that returns a value.
  std::vector<std::string> ListedIDs(const std::string& target) {
    const Answer list = Call("GET", target);
    EXPECT_EQ(list.status, 200) << list.body;
    std::vector<std::string> ids;
    for (const base::Json& n : list.json["notices"]) ids.push_back(n["id"].get<std::string>());
    return ids;
  }

  base::Context ctx_ = base::Context::Background();
};

TEST_F(NoticeEndpointsTest, ListFiltersByTheQuery) {
  // The seconds put the notices in the order r, b, g, a, which differs from both the insertion
  // order and the alphabet, so an unsorted answer would show.
  Create({Notice("a", 3, "agent", "p1"), Notice("b", 1, "agent", "p2"), Notice("g", 2, "group", "group"),
          Notice("r", 0, "group", "group", domain::kNoticeRead)});
  struct Case {
    std::string query;
    std::vector<std::string> want;
  };
  const std::vector<Case> cases = {
      {"", {"r", "b", "g", "a"}},  // read and unread, oldest first
      {"?status=unread&target_type=group", {"g"}},
      {"?status=%20unread%20&target_type=group", {"g"}},  // values are trimmed
      {"?id=a&id=%20&id=b", {"b", "a"}},                  // a blank ID is dropped
      {"?id=%20", {"r", "b", "g", "a"}},                  // only blank IDs: no condition
      {"?target_id=p1&agent_id=p1", {"a"}},
      {"?status=bogus", {}},  // unknown values match nothing
      {"?conversation_id=conv-2", {}},
  };
  // Both prefixes must give the same answers. Listing changes nothing, so the cases can share one
  // set of notices.
  for (const std::string prefix : {"/api/message-notices", "/v1/message-notices"}) {
    for (const Case& c : cases) {
      EXPECT_EQ(ListedIDs(prefix + c.query), c.want) << prefix << c.query;
    }
  }
  const Answer empty = Call("GET", "/api/message-notices?status=bogus");
  EXPECT_EQ(empty.contentType, "application/json");
  // The raw body is compared because an empty list must be written as [] and not null, with a
  // newline at the end.
  EXPECT_EQ(empty.body, "{\"notices\":[]}\n");
}

// With no notices stored, the counters are 0 and the maps are empty objects, while byTarget is
// null. The comparison is on raw text, so a change in key order or in null against {} fails the
// test.
TEST_F(NoticeEndpointsTest, SummaryOfNothingHasEveryKey) {
  for (const std::string path : {"/api/message-notices/summary", "/v1/message-notices/summary"}) {
    const Answer summary = Call("GET", path);
    ASSERT_EQ(summary.status, 200) << summary.body;
    EXPECT_EQ(summary.body,
              R"({"summary":{"totalUnread":0,"byConversation":{},"byTarget":null,"companyCommunicationUnread":0,)"
              R"("teamManagementUnread":0,"conversationTargetUnread":{},"conversationAgentTargetUnread":{}}})"
              "\n");
  }
}

TEST_F(NoticeEndpointsTest, MarkReadNeedsAFilterAndCountsWhatItChanged) {
  // Three unread notices and one already read, r, which no request below may count.
  Create({Notice("a", 3, "agent", "p1"), Notice("b", 1, "agent", "p2"), Notice("g", 2, "group", "group"),
          Notice("r", 0, "group", "group", domain::kNoticeRead)});
  struct Case {
    std::string body;
    int status;
    base::Json want;
  };
  // The cases run in order on the same store, and each builds on the ones before. The two refused
  // bodies change nothing, and status "read" matches only r, which adds 0. The agent case then
  // marks a, the group case marks g but not r, and the ID case finds only b left. By the last case
  // nothing is unread, so it answers 0.
  const std::vector<Case> cases = {
      {"{}", 400, {{"error", "请选择要标记已读的提醒范围"}}},
      {R"({"ids": [" "], "status": "  "})", 400, {{"error", "请选择要标记已读的提醒范围"}}},
      {R"({"status": "read"})", 200, {{"updated", 0}}},
      {R"({"conversation_id": "conv-1", "target_type": "agent", "target_id": " p1 ", "agent_id": "p1"})", 200,
       {{"updated", 1}}},
      {R"({"conversation_id": "conv-1", "target_type": "group", "target_id": "group"})", 200, {{"updated", 1}}},
      {R"({"ids": ["b", "a"], "unknown": 1})", 200, {{"updated", 1}}},  // a is read already
      {R"({"status": "unread"})", 200, {{"updated", 0}}},
  };
  for (const Case& c : cases) {
    const Answer got = Call("POST", "/api/message-notices/read", c.body);
    EXPECT_EQ(got.status, c.status) << c.body << " " << got.body;
    EXPECT_EQ(got.json, c.want) << c.body;
  }
  // The list should be empty by now. Any ID still in it is reported by name as its own failure.
  for (const std::string& id : ListedIDs("/v1/message-notices?status=unread")) ADD_FAILURE() << id << " still unread";
}

// A status alone is enough of a filter to mark everything unread: the first call changes all three
// notices, the second finds none, and the summary agrees with a total of 0.
TEST_F(NoticeEndpointsTest, MarkReadOfEveryUnreadOnceThenNothing) {
  Create({Notice("a", 3, "agent", "p1"), Notice("b", 1, "agent", "p2"), Notice("g", 2, "group", "group")});
  EXPECT_EQ(Call("POST", "/v1/message-notices/read", R"({"status": "unread"})").json, (base::Json{{"updated", 3}}));
  EXPECT_EQ(Call("POST", "/v1/message-notices/read", R"({"status": "unread"})").json, (base::Json{{"updated", 0}}));
  EXPECT_EQ(Call("GET", "/v1/message-notices/summary").json["summary"]["totalUnread"], 0);
}

// Malformed JSON, wrongly typed fields, a missing body and a content type other than JSON are each
// refused with a JSON error.
TEST_F(NoticeEndpointsTest, BadMarkReadBodiesAreRefused) {
  struct Case {
    std::string body;
    std::string content_type;
    int status;
  };
  const std::vector<Case> cases = {
      {R"({"ids": "x"})", "application/json", 400},  // a string, not a list
      {R"({"status": 1})", "application/json", 400},
      {"not json", "application/json", 400},
      {"", "application/json", 400},  // no body at all
      {R"({"status": "unread"})", "text/plain", 415},  // what a page of another site could send
  };
  // One unread notice serves as the witness: the text/plain body would mark it if it were
  // accepted.
  Create({Notice("a", 3, "agent", "p1")});
  for (const Case& c : cases) {
    const Answer got = MarkRead(c.body, c.content_type);
    EXPECT_EQ(got.status, c.status) << c.body;
    EXPECT_TRUE(got.json.contains("error")) << got.body;
  }
  // Still unread after all the refusals, so none of them reached the store.
  EXPECT_EQ(ListedIDs("/api/message-notices?status=unread"), std::vector<std::string>{"a"});
}

// A longer path or a trailing slash is unknown and gives 404. The read path does exist, but not
// for GET, hence 405.
TEST_F(NoticeEndpointsTest, PathsAreExact) {
  EXPECT_EQ(Call("GET", "/api/message-notices/summary/x").status, 404);
  EXPECT_EQ(Call("GET", "/api/message-notices/").status, 404);
  EXPECT_EQ(Call("GET", "/v1/message-notices/read").status, 405);
}

TEST_F(NoticeEndpointsTest, StoreFailuresAnswer500) {
  // Closing the store under the running server makes its next queries fail. The mark-read call
  // still needs a real condition, or it would be answered 400 before the store is touched.
  ASSERT_TRUE(store_->Close());
  EXPECT_EQ(Call("GET", "/api/message-notices").status, 500);
  EXPECT_EQ(Call("GET", "/api/message-notices/summary").status, 500);
  EXPECT_EQ(Call("POST", "/api/message-notices/read", R"({"status": "unread"})").status, 500);
}

// The server's gateway tells the same service of the messages it delivers.
TEST_F(NoticeEndpointsTest, DeliveredAgentMessagesAppearInTheSummary) {
  // The sender works on a turn of its own, as while its tool call runs.
  auto sender = server_->Gateway()->DeliverUserMessage(ctx_, "conv-1", "p1", "", {{.Type = "text", .Text = "开始吧"}}, "");
  // Stops the test here on failure, since the next call reads the run ID out of this result.
  ASSERT_TRUE(sender) << sender.error().Text();
  auto delivered = server_->Gateway()->DeliverAgentMessage(ctx_, "conv-1", sender->RunID, {.ID = "p1", .Name = "小林"},
                                                           "p2", "设计稿好了", {}, "normal", "default");
  ASSERT_TRUE(delivered) << delivered.error().Text();
  const Answer summary = Call("GET", "/api/message-notices/summary");
  ASSERT_EQ(summary.status, 200);
  // The count is keyed by conversation and then by the receiving participant. The message from p1
  // counts for p2 alone, and the user's opening message to p1 adds nothing.
  EXPECT_EQ(summary.json["summary"]["conversationAgentTargetUnread"], (base::Json{{"conv-1", {{"p2", 1}}}}));
  const Answer list = Call("GET", "/api/message-notices");
  // An ASSERT, because the lines below index the first element.
  ASSERT_EQ(list.json["notices"].size(), 1u);
  EXPECT_EQ(list.json["notices"][0]["kind"], "direct_message");
  EXPECT_EQ(list.json["notices"][0]["summary"], "设计稿好了");
  // The delivery named only the participant p2; e2 is that participant's employee in the
  // conversation made by SetUp.
  EXPECT_EQ(list.json["notices"][0]["employeeId"], "e2");
}

}  // namespace
}  // namespace velmar::api::notices

// The notice service over a real state.db: what each hook leaves, how a run's summary is found,
// marking read and the unread summary.
#include "internal/notices/service.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "internal/base/json.h"
#include "internal/store/forwarding_conversation_store.h"
#include "internal/store/sqlite_store.h"
#include "tests/support/temp_dir.h"

namespace velmar::notices {
namespace {

// The two times lie 100 seconds apart, so a notice's creation time shows whether it came from the
// clock or from the run. The fraction of a second would reveal a store that keeps whole seconds
// only.
const base::Time kNow = base::Time::FromUnix(1767225600, 250000000);  // 2026-01-01T00:00:00.25Z
const base::Time kFinished = base::Time::FromUnix(1767225500, 0);

// Conversations whose message listing fails: the run summary's fallback.
class NoMessagesStore final : public store::ForwardingConversationStore {
 public:
  using ForwardingConversationStore::ForwardingConversationStore;
  // Both listings fail, so the fallback is exercised whichever of them the service reads.
  // Everything else is forwarded to the real store.
  base::Result<std::vector<domain::Message>> ListMessages(const base::Context&, std::string_view) override {
    return base::Fail("messages unreadable");
  }
  base::Result<std::vector<domain::Message>> ListRunMessages(const base::Context&, std::string_view,
                                                             std::string_view) override {
    return base::Fail("messages unreadable");
  }
};

// An answer by agent "a1" in conversation "c1". The offset in seconds sets its place among the
// messages: 1 and 2 give 1767225001 and 1767225002, both before kFinished.
domain::Message Assistant(std::string id, std::string run, std::vector<domain::ContentBlock> content,
                          int second) {
  return {.ID = std::move(id),
          .ConversationID = "c1",
          .AgentID = "a1",
          .Role = std::string(domain::kRoleAssistant),
          .Content = std::move(content),
          .RunID = std::move(run),
          .CreatedAt = base::Time::FromUnix(1767225000 + second, 0)};
}

domain::ContentBlock Text(std::string text) { return {.Type = "text", .Text = std::move(text)}; }

// Gives each test a fresh database, a clock that moves only when set, and conversation "c1". The
// service starts without a store, so a test that stores or lists real notices must call Over
// first, or build a service of its own.
class NoticeServiceTest : public ::testing::Test {
 protected:
  // The asserts stop the set-up at the first failure; the store pointer would be null in the lines
  // after it.
  void SetUp() override {
    auto opened = store::NewSQLiteStoreWithConfig(dir_.File("state.db"), "");
    ASSERT_TRUE(opened) << opened.error().Text();
    store_ = std::move(*opened);
    // The second participant has an employee ID but no name, which the title without a prefix
    // depends on.
    conversation_ = {.ID = "c1",
                     .Kind = "team",
                     .Title = "登录改版",
                     .Participants = {{.ID = "a1", .EmployeeID = "e1", .Name = "Lin"},
                                      {.ID = "a2", .EmployeeID = "e2", .Name = ""}},
                     .CreatedAt = kFinished,
                     .UpdatedAt = kFinished};
    // Stored as well as kept in memory: the hooks take the conversation as an argument, but
    // messages and the deletion test work on the stored one.
    ASSERT_TRUE(store_->CreateConversation(ctx_, conversation_));
  }

  // Its assert leaves only this helper, not the test that called it; the failure is still
  // recorded.
  void AddMessage(const domain::Message& message) {
    auto added = store_->AddMessage(ctx_, message);
    ASSERT_TRUE(added) << added.error().Text();
  }
  // The finish time is set for every status, even "running", so a test that expects no notice
  // proves that the status or a missing ID decides, not a missing time.
  domain::Run Run(std::string_view status, std::string agent = "a1", std::string error = "") const {
    return {.ID = "run-1",
            .ConversationID = "c1",
            .AgentID = std::move(agent),
            .Status = std::string(status),
            .FinishedAt = kFinished,
            .Error = std::move(error)};
  }
  // An empty filter matches every notice. The check is an EXPECT because an ASSERT cannot be used
  // in a function that returns a value; a failed listing therefore yields an empty list and a
  // recorded failure.
  std::vector<domain::MessageNotice> All() {
    auto list = service_.List(ctx_, {});
    EXPECT_TRUE(list) << list.error().Text();
    return list.value_or(std::vector<domain::MessageNotice>{});
  }
  // The only notice stored, or an empty one with a test failure.
  domain::MessageNotice Only() {
    // The size check does not stop the function, so the empty list is handled before front() is
    // called.
    std::vector<domain::MessageNotice> all = All();
    EXPECT_EQ(all.size(), 1u);
    return all.empty() ? domain::MessageNotice{} : all.front();
  }

  // Declared first and so destroyed last: the service and the store let go of the database before
  // its directory goes away.
  testsupport::TempDir dir_;
  base::Context ctx_ = base::Context::Background();
  // Must be declared before service_, which keeps its address for its whole life.
  base::ManualClock clock_{kNow};
  std::shared_ptr<store::SQLiteStore> store_;
  domain::Conversation conversation_;
  Service service_{nullptr, nullptr, clock_};

  // Rebuilt over the opened store (its messages read through conversations) by each test that stores.
  Service& Over(std::shared_ptr<store::ConversationStore> conversations) {
    // The new service points at the same clock, so later calls to clock_.Set still reach it. The
    // notice store is always the real one; only the source of messages varies.
    service_ = Service(store_, std::move(conversations), clock_);
    return service_;
  }
};

TEST_F(NoticeServiceTest, RunFinishedLeavesOneNoticePerFinalStatus) {
  struct Case {
    std::string status;
    std::string agent;
    std::string kind;
    std::string title;
    std::string employee;
  };
  // The last two cases both lack a name, but for different reasons: "a2" is a participant and
  // keeps its employee ID, while "ghost" is found nowhere and has none.
  const std::vector<Case> cases = {
      {"completed", "a1", "run_completed", "Lin：员工已完成任务", "e1"},
      {"failed", "a1", "run_failed", "Lin：员工运行失败", "e1"},
      {"cancelled", "a1", "run_cancelled", "Lin：员工运行已取消", "e1"},
      {"completed", "a2", "run_completed", "员工已完成任务", "e2"},  // no display name
      {"completed", "ghost", "run_completed", "员工已完成任务", ""},  // not a participant
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.status + " " + c.agent);
    // A database per case, so exactly one notice is expected each time and none is left over from
    // the case before.
    testsupport::TempDir dir;
    auto opened = store::NewSQLiteStoreWithConfig(dir.File("state.db"), "");
    ASSERT_TRUE(opened);
    std::shared_ptr<store::SQLiteStore> store = std::move(*opened);
    // One store serves as both views. It holds no messages here, so the summary comes from the
    // empty error text and is not checked.
    Service service(store, store, clock_);
    ASSERT_TRUE(service.RunFinished(ctx_, conversation_, Run(c.status, c.agent)));
    auto list = service.List(ctx_, {});
    ASSERT_TRUE(list);
    ASSERT_EQ(list->size(), 1u);
    const domain::MessageNotice& n = list->front();
    // The prefix takes 7 of the 31 characters, which leaves 24 for the part that makes the ID
    // unique.
    EXPECT_TRUE(n.ID.starts_with("notice-") && n.ID.size() == 31) << n.ID;
    EXPECT_EQ(n.Scope, "conversation");
    EXPECT_EQ(n.Kind, c.kind);
    EXPECT_EQ(n.Status, "unread");
    EXPECT_EQ(n.ConversationID, "c1");
    EXPECT_EQ(n.RunID, "run-1");
    EXPECT_EQ(n.MessageID, "");
    EXPECT_EQ(n.AgentID, c.agent);
    EXPECT_EQ(n.EmployeeID, c.employee);
    EXPECT_EQ(n.TargetType, "agent");
    EXPECT_EQ(n.TargetID, c.agent);
    EXPECT_EQ(n.Title, c.title);
    // The run's finish time, not the clock's kNow, which is 100 seconds later.
    EXPECT_EQ(n.CreatedAt, kFinished);
    EXPECT_TRUE(n.ReadAt.IsZero());
  }
}

TEST_F(NoticeServiceTest, RunFinishedLeavesNothingForRunsThatDidNotEndOrLackTheirPlace) {
  // A real store is needed here: without one the hook would return early and the test would pass
  // for the wrong reason.
  Over(store_);
  domain::Run no_id = Run("completed");
  no_id.ID.clear();
  domain::Run no_conversation = Run("completed");
  no_conversation.ConversationID.clear();
  // Three statuses that are not final, then completed runs that each lack one ID: agent, run or
  // conversation. All of them succeed, since leaving no notice is not an error.
  for (const domain::Run& run : {Run("running"), Run("queued"), Run(""), Run("completed", ""), no_id, no_conversation}) {
    EXPECT_TRUE(service_.RunFinished(ctx_, conversation_, run)) << run.Status;
  }
  EXPECT_TRUE(All().empty());
}

TEST_F(NoticeServiceTest, RunSummaryIsTheRunsLastAnswerElseItsError) {
  // Ten characters over the limit, so the error must lose its tail: 120 of them stay, followed by
  // the dots.
  const std::string long_error(130, 'x');
  struct Case {
    std::string name;
    std::vector<domain::Message> messages;
    std::string error;
    std::string want;
  };
  // In the first case "run-2" has the newest message of the conversation, so "second" is right
  // only if other runs are left out and the later of the run's two answers wins.
  const std::vector<Case> cases = {
      {"the newest answer of the run",
       {Assistant("m1", "run-1", {Text("first")}, 1), Assistant("m2", "run-1", {Text("second")}, 2),
        Assistant("m3", "run-2", {Text("other run")}, 3)},
       "",
       "second"},
      {"a blank answer wins over the error", {Assistant("m1", "run-1", {Text("  ")}, 1)}, "boom", ""},
      {"no answer of its own gives the error cut to 120",
       {Assistant("m1", "run-2", {Text("other run")}, 1)},
       long_error,
       std::string(120, 'x') + "..."},
      {"a user message of the run does not count",
       {[] {
         domain::Message m = Assistant("m1", "run-1", {Text("question")}, 1);
         m.Role = std::string(domain::kRoleUser);
         return m;
       }()},
       "bad gateway",
       "bad gateway"},
      {"images and texts flattened", {Assistant("m1", "run-1", {Text("a"), {.Type = "image_url", .ImageURL = "u"}}, 1)},
       "",
       "a\n[图片]"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    testsupport::TempDir dir;
    auto opened = store::NewSQLiteStoreWithConfig(dir.File("state.db"), "");
    ASSERT_TRUE(opened);
    std::shared_ptr<store::Store> store = std::move(*opened);
    // Conversation first, then its messages, which refer to it by ID.
    ASSERT_TRUE(store->CreateConversation(ctx_, conversation_));
    for (const domain::Message& m : c.messages) ASSERT_TRUE(store->AddMessage(ctx_, m));
    Service service(store, store, clock_);
    // The run is "failed" in every case, so an expected answer also shows that a failed run
    // prefers its last answer to its error.
    ASSERT_TRUE(service.RunFinished(ctx_, conversation_, Run("failed", "a1", c.error)));
    auto list = service.List(ctx_, {});
    ASSERT_TRUE(list);
    ASSERT_EQ(list->size(), 1u);
    EXPECT_EQ(list->front().Summary, c.want);
    // An empty summary is left out of the JSON altogether rather than written as an empty string.
    EXPECT_EQ(base::ToJson(list->front()).contains("summary"), !c.want.empty());
  }
}

TEST_F(NoticeServiceTest, UnreadableMessagesFallBackToTheRunsError) {
  // A readable answer does exist in the store underneath, so the expected error text proves that
  // the failed listing was what the service saw.
  AddMessage(Assistant("m1", "run-1", {Text("answer")}, 1));
  Over(std::make_shared<NoMessagesStore>(store_));
  // The blanks around the error show that the fallback is trimmed like an answer.
  ASSERT_TRUE(service_.RunFinished(ctx_, conversation_, Run("failed", "a1", "  model refused  ")));
  EXPECT_EQ(Only().Summary, "model refused");
}

TEST_F(NoticeServiceTest, UnfinishedRunIsStampedWithTheClock) {
  Over(store_);
  domain::Run run = Run("cancelled");
  // Without a finish time the notice must take the clock's time instead of a zero one.
  run.FinishedAt = {};
  ASSERT_TRUE(service_.RunFinished(ctx_, conversation_, run));
  EXPECT_EQ(Only().CreatedAt, kNow);
}

TEST_F(NoticeServiceTest, DeliveredMessagesLeaveTheirTemplates) {
  const domain::ConversationAgent lin{.ID = "a1", .EmployeeID = "e1", .Name = "Lin"};
  struct Case {
    std::string name;
    // Each case makes its own call on the service it is given, so hooks with different parameters
    // can share one loop.
    std::function<base::Status(Service&)> deliver;
    domain::MessageNotice want;  // ID, status and times are checked apart
  };
  // Each hook appears with a normal and with a blank or empty input. Fields left out of an
  // expected notice must be empty, such as the employee ID of a group message or the conversation
  // ID of a company message sent without one.
  const std::vector<Case> cases = {
      {"direct message",
       [&](Service& s) { return s.AgentMessageDelivered(ctx_, conversation_, "run-9", "msg-1", "  小王 ", lin, " hi "); },
       {.Scope = "conversation", .Kind = "direct_message", .ConversationID = "c1", .RunID = "run-9",
        .MessageID = "msg-1", .AgentID = "a1", .EmployeeID = "e1", .TargetType = "agent", .TargetID = "a1",
        .Title = "小王 发来消息", .Summary = "hi"}},
      {"direct message from a blank sender",
       [&](Service& s) { return s.AgentMessageDelivered(ctx_, conversation_, "", "msg-1", " ", lin, "hi"); },
       {.Scope = "conversation", .Kind = "direct_message", .ConversationID = "c1", .MessageID = "msg-1",
        .AgentID = "a1", .EmployeeID = "e1", .TargetType = "agent", .TargetID = "a1", .Title = "员工消息",
        .Summary = "hi"}},
      {"group message",
       [&](Service& s) { return s.GroupMessageDelivered(ctx_, conversation_, "run-9", "gmsg-1", "Lin", "大家好"); },
       {.Scope = "conversation", .Kind = "group_message", .ConversationID = "c1", .RunID = "run-9",
        .MessageID = "gmsg-1", .AgentID = "group", .TargetType = "group", .TargetID = "group",
        .Title = "Lin 在群聊发言", .Summary = "大家好"}},
      {"group message from a blank sender",
       [&](Service& s) { return s.GroupMessageDelivered(ctx_, conversation_, "", "gmsg-1", "", "x"); },
       {.Scope = "conversation", .Kind = "group_message", .ConversationID = "c1", .MessageID = "gmsg-1",
        .AgentID = "group", .TargetType = "group", .TargetID = "group", .Title = "群聊有新消息", .Summary = "x"}},
      {"company message",
       [&](Service& s) { return s.CompanyMessageDelivered(ctx_, conversation_, "run-3", "msg-2", "Lin", lin, "周报"); },
       {.Scope = "company", .Kind = "company_message", .ConversationID = "c1", .RunID = "run-3",
        .MessageID = "msg-2", .AgentID = "a1", .EmployeeID = "e1", .TargetType = "company_communication",
        .TargetID = "company", .Title = "Lin 发来公司消息", .Summary = "周报"}},
      {"company message to an empty recipient",
       [&](Service& s) { return s.CompanyMessageDelivered(ctx_, {}, "", "msg-2", "", {}, "周报"); },
       {.Scope = "company", .Kind = "company_message", .MessageID = "msg-2", .TargetType = "company_communication",
        .TargetID = "company", .Title = "公司通讯有新消息", .Summary = "周报"}},
      {"team management",
       [&](Service& s) { return s.TeamManagementChanged(ctx_, "c1", " 新岗位 ", "待审批"); },
       {.Scope = "management", .Kind = "management", .ConversationID = "c1", .TargetType = "team_management",
        .TargetID = "team", .Title = " 新岗位 ", .Summary = "待审批"}},
      {"team management with a blank title",
       [&](Service& s) { return s.TeamManagementChanged(ctx_, "", "  ", ""); },
       {.Scope = "management", .Kind = "management", .TargetType = "team_management", .TargetID = "team",
        .Title = "团队管理有待查看内容"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    testsupport::TempDir dir;
    auto opened = store::NewSQLiteStoreWithConfig(dir.File("state.db"), "");
    ASSERT_TRUE(opened);
    std::shared_ptr<store::SQLiteStore> store = std::move(*opened);
    Service service(store, store, clock_);
    // The case runs against its own empty store, so the single notice found afterwards can only
    // come from this call.
    auto delivered = c.deliver(service);
    ASSERT_TRUE(delivered) << delivered.error().Text();
    auto list = service.List(ctx_, {});
    ASSERT_TRUE(list);
    ASSERT_EQ(list->size(), 1u);
    domain::MessageNotice got = list->front();
    EXPECT_TRUE(got.ID.starts_with("notice-")) << got.ID;
    EXPECT_EQ(got.Status, "unread");
    EXPECT_EQ(got.CreatedAt, kNow);
    EXPECT_TRUE(got.ReadAt.IsZero());
    // ID, status and creation time have been checked above; clearing them lets the rest be
    // compared as a whole, so a field filled by mistake also fails the test.
    got.ID.clear();
    got.Status.clear();
    got.CreatedAt = {};
    // Compared as JSON, so a mismatch prints every field that was written.
    EXPECT_EQ(base::ToJson(got), base::ToJson(c.want));
  }
}

TEST_F(NoticeServiceTest, DeliveriesWithoutTheirChatLeaveNothing) {
  Over(store_);
  // Missing in turn: the conversation, the recipient, and the group's conversation. The company
  // hook is absent because it accepts empty ones.
  EXPECT_TRUE(service_.AgentMessageDelivered(ctx_, {}, "", "m", "Lin", {.ID = "a1"}, "hi"));
  EXPECT_TRUE(service_.AgentMessageDelivered(ctx_, conversation_, "", "m", "Lin", {}, "hi"));
  EXPECT_TRUE(service_.GroupMessageDelivered(ctx_, {}, "", "g", "Lin", "hi"));
  EXPECT_TRUE(All().empty());
}

TEST_F(NoticeServiceTest, WithoutAStoreNothingIsStoredAndNothingFails) {
  // Both views are null, so any use of them without a check would crash here.
  Service none(nullptr, nullptr, clock_);
  EXPECT_TRUE(none.RunFinished(ctx_, conversation_, Run("completed")));
  EXPECT_TRUE(none.AgentMessageDelivered(ctx_, conversation_, "", "m", "", {.ID = "a1"}, "x"));
  EXPECT_TRUE(none.CompanyMessageDelivered(ctx_, conversation_, "", "m", "", {}, "x"));
  EXPECT_TRUE(none.GroupMessageDelivered(ctx_, conversation_, "", "m", "", "x"));
  EXPECT_TRUE(none.TeamManagementChanged(ctx_, "", "", ""));
  auto list = none.List(ctx_, {});
  // The assert matters: the result has to hold a value before it is read. Here it is an empty
  // list, not an error.
  ASSERT_TRUE(list);
  EXPECT_TRUE(list->empty());
  auto marked = none.MarkRead(ctx_, {.Status = "unread"});
  ASSERT_TRUE(marked);
  EXPECT_EQ(*marked, 0);
  auto summary = none.Summary(ctx_);
  ASSERT_TRUE(summary);
  EXPECT_EQ(*summary, Summary{});
}

TEST_F(NoticeServiceTest, StoreFailuresComeBack) {
  // Closing the store makes its later operations fail while the pointer stays valid, so the
  // service gets errors instead of taking its path for an absent store.
  ASSERT_TRUE(store_->Close());
  Over(store_);
  // Reading the run's messages is allowed to fail without harm; what comes back is the error of
  // storing the notice.
  EXPECT_FALSE(service_.RunFinished(ctx_, conversation_, Run("completed")));
  EXPECT_FALSE(service_.AgentMessageDelivered(ctx_, conversation_, "", "m", "", {.ID = "a1"}, "x"));
  EXPECT_FALSE(service_.List(ctx_, {}));
  EXPECT_FALSE(service_.MarkRead(ctx_, {.Status = "unread"}));
  EXPECT_FALSE(service_.Summary(ctx_));
}

TEST_F(NoticeServiceTest, MarkReadChangesOnlyUnreadMatchesAtOneMoment) {
  Over(store_);
  // Two recipients in the same conversation, so marking one chat read can be shown to leave the
  // other alone.
  const domain::ConversationAgent a1{.ID = "a1", .EmployeeID = "e1"}, a2{.ID = "a2", .EmployeeID = "e2"};
  ASSERT_TRUE(service_.AgentMessageDelivered(ctx_, conversation_, "", "m1", "", a1, "x"));
  ASSERT_TRUE(service_.AgentMessageDelivered(ctx_, conversation_, "", "m2", "", a1, "y"));
  ASSERT_TRUE(service_.AgentMessageDelivered(ctx_, conversation_, "", "m3", "", a2, "z"));
  ASSERT_TRUE(service_.GroupMessageDelivered(ctx_, conversation_, "", "g1", "", "w"));

  // One hour after kNow, plus 5 nanoseconds, which must survive storage for the equality below to
  // hold.
  const base::Time read_at = base::Time::FromUnix(1767229200, 5);
  clock_.Set(read_at);
  // All four fields must match: the conversation alone would also take in the notice for "a2" and
  // the group message.
  const domain::MessageNoticeFilter a1_chat{
      .ConversationID = "c1", .AgentID = "a1", .TargetType = "agent", .TargetID = "a1"};
  auto marked = service_.MarkRead(ctx_, a1_chat);
  ASSERT_TRUE(marked);
  EXPECT_EQ(*marked, 2);
  // Again, or with a filter that matches only read notices: nothing changes, read times stay.
  clock_.Set(base::Time::FromUnix(1767232800, 0));
  // The clock has moved on, so a notice marked a second time would show the later read time in the
  // loop below.
  for (const domain::MessageNoticeFilter& filter : {a1_chat, domain::MessageNoticeFilter{.Status = "read"}}) {
    auto again = service_.MarkRead(ctx_, filter);
    ASSERT_TRUE(again);
    EXPECT_EQ(*again, 0);
  }
  for (const domain::MessageNotice& n : All()) {
    SCOPED_TRACE(n.MessageID);
    // The group message has "group" as its agent ID, so it counts among those that stay unread
    // with a zero read time.
    const bool of_a1 = n.AgentID == "a1";
    EXPECT_EQ(n.Status, of_a1 ? "read" : "unread");
    EXPECT_EQ(n.ReadAt, of_a1 ? read_at : base::Time{});
  }

  auto summary = service_.Summary(ctx_);
  ASSERT_TRUE(summary);
  // Of four notices two are read. The direct message to "a2" and the group message remain, and
  // they are counted in different maps: "c1" has 1 in the second, not 2.
  EXPECT_EQ(summary->TotalUnread, 2);
  EXPECT_EQ(summary->ConversationAgentTargetUnread, (std::map<std::string, std::map<std::string, int64_t>>{{"c1", {{"a2", 1}}}}));
  EXPECT_EQ(summary->ConversationTargetUnread, (std::map<std::string, int64_t>{{"c1", 1}}));

  // Filtering by status alone reaches across chats and takes both remaining notices.
  auto all = service_.MarkRead(ctx_, {.Status = "unread"});
  ASSERT_TRUE(all);
  EXPECT_EQ(*all, 2);
  summary = service_.Summary(ctx_);
  ASSERT_TRUE(summary);
  // With nothing unread the summary equals a default one, so no entries with a count of zero may
  // linger in its maps.
  EXPECT_EQ(*summary, Summary{});
}

TEST_F(NoticeServiceTest, DeletingTheConversationTakesItsNotices) {
  Over(store_);
  ASSERT_TRUE(service_.RunFinished(ctx_, conversation_, Run("completed")));
  // Given an empty conversation, so this notice belongs to none and the deletion of "c1" has no
  // claim on it.
  ASSERT_TRUE(service_.CompanyMessageDelivered(ctx_, {}, "", "m", "", {}, "x"));
  ASSERT_TRUE(store_->DeleteConversation(ctx_, "c1"));
  std::vector<domain::MessageNotice> left = All();
  // Two notices were stored; the run's went with its conversation although nothing asked the
  // notice service to remove it.
  ASSERT_EQ(left.size(), 1u);
  EXPECT_EQ(left.front().Kind, "company_message");
}

}  // namespace
}  // namespace velmar::notices

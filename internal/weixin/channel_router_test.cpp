// The router on a real store and a real gateway whose runs are only recorded: who may drive
// agents, duplicates, the default targets, the conversations made for a chat, the binding's
// context token and participant, and the commands' failures that still mark the message seen.
#include "internal/weixin/channel_router.h"

#include <gtest/gtest.h>

#include <filesystem>

#include "internal/gateway/gateway_test_util.h"
#include "internal/platform/memory_credential_store.h"
#include "tests/support/capturing_sink.h"
#include "tests/support/test_store.h"

namespace velmar::weixin {
namespace {

using namespace std::chrono_literals;

class ChannelRouterTest : public ::testing::Test {
 protected:
  void SetUp() override {
    store_ = testsupport::OpenTestStore(dir_);
    ASSERT_TRUE(store_);
    gateway_ = std::make_shared<gateway::Service>(gateway::ServiceDeps{
        .Stores = gateway::ServiceStores::Of(store_), .StartRun = runs_.Hook(), .Clock = &clock_});
    router_ = std::make_unique<ChannelRouter>(
        ChannelRouterDeps{.Settings = store_.get(),
                          .Conversations = store_.get(),
                          .Employees = store_.get(),
                          .Gateway = gateway_,
                          .State = &state_,
                          .Clock = &clock_,
                          .Logger = logging::NewLogger("info", "text", sink_)});
    change([&](domain::Settings& s) {
      s.Channels = state_.ConfirmOwner(ctx_, std::move(s.Channels), "u1").value();
      s.Channels.DefaultWorkspacePath = dir_.File("chats");
    });
  }
  void TearDown() override { gateway_->Close(); }

  void change(const std::function<void(domain::Settings&)>& edit) {
    auto saved = store_->UpdateSettings(ctx_, [&](domain::Settings s) -> base::Result<domain::Settings> {
      edit(s);
      return s;
    });
    ASSERT_TRUE(saved) << saved.error().Text();
  }
  domain::ChannelSettings channels() { return store_->GetSettings(ctx_).value().Channels; }
  std::optional<domain::ChannelBinding> binding(std::string_view chat) {
    for (const domain::ChannelBinding& b : channels().Bindings) {
      if (b.ExternalChatID == chat) return b;
    }
    return std::nullopt;
  }
  bool seen(std::string_view id) {
    for (const domain::ChannelSeenMessage& m : channels().SeenMessages) {
      if (m.ExternalMessageID == id) return true;
    }
    return false;
  }

  base::Result<RouteResult> route(std::string_view id, std::string_view from, std::string_view text,
                                  std::string_view token = "ct") {
    clock_.Advance(1s);
    const ChannelMessage message{.Source = {.ChannelID = "weixin",
                                            .Label = "微信机器人",
                                            .ExternalChatID = std::string(from),
                                            .ExternalMessageID = std::string(id),
                                            .SenderID = std::string(from),
                                            .ChatType = "dm"},
                                 .Text = std::string(text),
                                 .ContextToken = std::string(token)};
    return router_->RouteMessage(ctx_, "", message);
  }

  // A conversation with the given participants, updated at the clock's time.
  domain::Conversation store(std::string_view kind, std::vector<std::string> participants) {
    clock_.Advance(1s);
    domain::Conversation c{.ID = domain::NewID("conv"),
                           .Kind = std::string(kind),
                           .Title = "t",
                           .ThreadID = domain::NewID("thread"),
                           .WorkspacePath = dir_.path().string(),
                           .CreatedAt = clock_.Now(),
                           .UpdatedAt = clock_.Now()};
    for (std::string& id : participants) c.Participants.push_back({.ID = std::move(id), .Type = "developer"});
    EXPECT_TRUE(store_->CreateConversation(ctx_, c));
    return c;
  }
  size_t userMessages(const domain::ID& conversation) {
    return store_->ListMessages(ctx_, conversation).value().size();
  }

  base::Context ctx_ = base::Context::Background();
  testsupport::TempDir dir_;
  std::shared_ptr<store::SQLiteStore> store_;
  base::ManualClock clock_{base::Time::FromUnix(1'700'000'000, 0)};
  ChannelState state_{std::make_shared<platform::MemoryCredentialStore>(), clock_};
  gateway::testing::RunRecorder runs_;
  std::shared_ptr<gateway::Service> gateway_;
  std::shared_ptr<testsupport::CapturingSink> sink_ = std::make_shared<testsupport::CapturingSink>();
  std::unique_ptr<ChannelRouter> router_;
};

TEST_F(ChannelRouterTest, WithoutAnOwnerTheFirstSenderWaitsAndIsToldOnce) {
  const domain::Conversation office = store("company", {"assistant"});
  change([&](domain::Settings& s) { s.Channels.Connections.clear(); });
  struct Case {
    std::string id, from, text;
    std::string reason, reply;
  } cases[] = {
      {"m1", "u1", "帮我删除所有文件", "unconfirmed", std::string(kAwaitingConfirmationReply)},
      {"m2", "u1", "/list", "unauthorized", ""},
      {"m3", "u2", "/new", "unauthorized", ""},
  };
  for (const Case& c : cases) {
    auto got = route(c.id, c.from, c.text);
    ASSERT_TRUE(got) << got.error().Text();
    EXPECT_EQ(got->Kind, "skipped") << c.id;
    EXPECT_EQ(got->Reason, c.reason) << c.id;
    EXPECT_EQ(got->Reply, c.reply) << c.id;
    EXPECT_TRUE(seen(c.id)) << c.id;
  }
  EXPECT_EQ(state_.WaitingSenderID(channels()), "u1");
  EXPECT_EQ(state_.OwnerUserID(channels()), "");
  EXPECT_EQ(userMessages(office.ID), 0u);
  EXPECT_TRUE(channels().Bindings.empty());
  EXPECT_EQ(store_->ListConversations(ctx_).value().size(), 1u);
  EXPECT_NE(sink_->Text().find("外部消息发送者等待董事长确认"), std::string::npos);

  change([&](domain::Settings& s) {
    s.Channels = state_.ConfirmOwner(ctx_, std::move(s.Channels), "u1").value();
  });
  auto confirmed = route("m4", "u1", "你好");
  ASSERT_TRUE(confirmed) << confirmed.error().Text();
  EXPECT_EQ(confirmed->Kind, "routed");
  EXPECT_EQ(userMessages(office.ID), 1u);
}

TEST_F(ChannelRouterTest, OnlyTheOwnerAndTheAllowedDriveAgents) {
  const domain::Conversation office = store("company", {"assistant"});
  struct Case {
    std::string id, from, text;
    std::string kind, reason;
  } cases[] = {
      {"m1", "u2", "帮我删除所有文件", "skipped", "unauthorized"},
      {"m2", "u2", "/list", "skipped", "unauthorized"},
      {"m1", "u1", "again", "skipped", "duplicate"},
      {"", "u1", "no id", "skipped", "duplicate"},
      {"m3", "u1", "你好", "routed", ""},
  };
  for (const Case& c : cases) {
    auto got = route(c.id, c.from, c.text);
    ASSERT_TRUE(got) << got.error().Text();
    EXPECT_EQ(got->Kind, c.kind) << c.id << " " << c.from;
    EXPECT_EQ(got->Reason, c.reason) << c.id << " " << c.from;
    EXPECT_EQ(got->Reply, "") << c.id;
  }
  EXPECT_TRUE(seen("m1"));
  EXPECT_TRUE(seen("m2"));
  EXPECT_FALSE(binding("u2"));
  EXPECT_EQ(userMessages(office.ID), 1u);
  EXPECT_NE(sink_->Text().find("外部消息发送者未授权"), std::string::npos);
  EXPECT_NE(sink_->Text().find("sender_id=u2"), std::string::npos);
  EXPECT_NE(sink_->Text().find("reason=duplicate"), std::string::npos);

  change([](domain::Settings& s) { s.Channels.AllowedSenderIDs = {"u2"}; });
  auto allowed = route("m4", "u2", "现在可以了");
  ASSERT_TRUE(allowed) << allowed.error().Text();
  EXPECT_EQ(allowed->Kind, "routed");
  EXPECT_EQ(allowed->ConversationID, office.ID);
  EXPECT_EQ(userMessages(office.ID), 2u);
}

TEST_F(ChannelRouterTest, PicksTheDefaultTargetAndFollowsParticipantsThatLeft) {
  const domain::Conversation office = store("company", {"assistant"});
  const domain::Conversation team = store("team", {"lead", "dev"});
  // A default conversation without a default agent is ignored.
  change([&](domain::Settings& s) { s.Channels.DefaultConversationID = team.ID; });
  auto first = route("m1", "u1", "你好", "ct1");
  ASSERT_TRUE(first) << first.error().Text();
  EXPECT_EQ(first->ConversationID, office.ID);
  EXPECT_EQ(first->MessageID, store_->ListMessages(ctx_, office.ID).value().at(0).ID);
  EXPECT_EQ(first->RunID, runs_.Starts().at(0).run_id);
  const domain::ChannelBinding bound = binding("u1").value();
  EXPECT_EQ(bound.AgentID, "assistant");
  EXPECT_EQ(bound.ContextToken, "ct1");
  EXPECT_EQ(bound.WorkspacePath, office.WorkspacePath);
  EXPECT_NE(sink_->Text().find("run_id=" + first->RunID), std::string::npos) << sink_->Text();

  // A bound participant that left: the first participant gets the message and the binding.
  change([&](domain::Settings& s) {
    s.Channels.Bindings.at(0).ConversationID = team.ID;
    s.Channels.Bindings.at(0).AgentID = "gone";
  });
  auto moved = route("m2", "u1", "第二条", "ct2");
  ASSERT_TRUE(moved) << moved.error().Text();
  EXPECT_EQ(moved->ConversationID, team.ID);
  EXPECT_EQ(store_->ListMessages(ctx_, team.ID).value().at(0).AgentID, "lead");
  const domain::ChannelBinding rebound = binding("u1").value();
  EXPECT_EQ(rebound.AgentID, "lead");
  EXPECT_EQ(rebound.ContextToken, "ct2");
  EXPECT_EQ(rebound.CreatedAt, bound.CreatedAt);
  EXPECT_NE(rebound.UpdatedAt, bound.UpdatedAt);

  // With both defaults set, the default wins over the office for a new chat.
  change([&](domain::Settings& s) {
    s.Channels.AllowedSenderIDs = {"u3"};
    s.Channels.DefaultAgentID = "dev";
  });
  auto chosen = route("m3", "u3", "你好");
  ASSERT_TRUE(chosen) << chosen.error().Text();
  EXPECT_EQ(chosen->ConversationID, team.ID);
  EXPECT_EQ(binding("u3").value().AgentID, "dev");
}

TEST_F(ChannelRouterTest, WithoutAnyTargetAChatGetsATeamConversationOfItsOwn) {
  auto routed = route("m1", "u1", "第一条消息");
  ASSERT_TRUE(routed) << routed.error().Text();
  ASSERT_EQ(routed->Kind, "routed");
  const domain::Conversation made = store_->GetConversation(ctx_, routed->ConversationID).value();
  EXPECT_EQ(made.Kind, "team");
  EXPECT_EQ(made.Title, "微信机器人 DM");
  EXPECT_EQ(made.WorkspacePath, dir_.File("chats"));
  EXPECT_TRUE(made.GroupID.starts_with("G")) << made.GroupID;
  EXPECT_TRUE(made.TeamID.starts_with("T")) << made.TeamID;
  ASSERT_FALSE(made.Participants.empty());
  EXPECT_FALSE(made.Participants[0].EmployeeID.empty());
  EXPECT_EQ(binding("u1").value().AgentID, made.Participants[0].ID);
  EXPECT_EQ(store_->ListMessages(ctx_, made.ID).value().at(0).AgentID, made.Participants[0].ID);

  // A deleted conversation is replaced at the next message.
  ASSERT_TRUE(store_->DeleteConversation(ctx_, made.ID));
  auto again = route("m2", "u1", "还在吗");
  ASSERT_TRUE(again) << again.error().Text();
  EXPECT_NE(again->ConversationID, made.ID);
  EXPECT_EQ(binding("u1").value().ConversationID, again->ConversationID);
}

TEST_F(ChannelRouterTest, AFailedCommandStillMarksTheMessageSeen) {
  change([](domain::Settings& s) {
    for (domain::TeamConfig& t : s.Teams.Items) t.Enabled = false;
  });
  auto refused = route("m1", "u1", "/new somewhere", "ct-new");
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error().Text(), "请先创建并启用团队和岗位");
  EXPECT_TRUE(store_->ListConversations(ctx_).value().empty());
  EXPECT_TRUE(seen("m1"));
  EXPECT_NE(sink_->Text().find("外部斜杠命令处理失败"), std::string::npos);
  // The token lands on the chat's binding once it has one.
  const domain::Conversation office = store("company", {"assistant"});
  auto switched = route("m2", "u1", "/switch 1", "ct-switch");
  ASSERT_TRUE(switched) << switched.error().Text();
  EXPECT_EQ(switched->Kind, "command");
  EXPECT_EQ(switched->Reply, "已切换到会话 " + office.ID + "\n工作区: " + office.WorkspacePath);
  EXPECT_EQ(binding("u1").value().ContextToken, "ct-switch");
  auto plain = route("m3", "u1", "之后的消息", "ct3");
  ASSERT_TRUE(plain);
  EXPECT_EQ(plain->ConversationID, office.ID);
}

TEST_F(ChannelRouterTest, WithoutAGatewayNothingIsWritten) {
  store("company", {"assistant"});
  ChannelRouter alone({.Settings = store_.get(),
                       .Conversations = store_.get(),
                       .Employees = store_.get(),
                       .State = &state_,
                       .Clock = &clock_});
  const ChannelMessage message{
      .Source = {.ChannelID = "weixin", .ExternalChatID = "u1", .ExternalMessageID = "m1", .SenderID = "u1"},
      .Text = "你好"};
  auto failed = alone.RouteMessage(ctx_, "", message);
  ASSERT_FALSE(failed);
  EXPECT_EQ(failed.error().Text(), "missing channel message gateway");
  EXPECT_FALSE(seen("m1"));
  EXPECT_FALSE(binding("u1"));
}

}  // namespace
}  // namespace velmar::weixin

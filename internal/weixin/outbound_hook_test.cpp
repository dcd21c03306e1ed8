// The outbound hook on a real store against a StubServer playing the iLink API: which chat of a
// conversation gets the answer, and every case that sends nothing.
#include "internal/weixin/outbound_hook.h"

#include <gtest/gtest.h>

#include "internal/base/json.h"
#include "internal/platform/memory_credential_store.h"
#include "tests/support/capturing_sink.h"
#include "tests/support/stub_server.h"
#include "tests/support/test_store.h"

namespace velmar::weixin {
namespace {

using testsupport::StubAnswer;

constexpr std::string_view kSend = "POST /ilink/bot/sendmessage";

class OutboundHookTest : public ::testing::Test {
 protected:
  void SetUp() override {
    auto stub = testsupport::StubServer::Start();
    ASSERT_TRUE(stub) << stub.error().Text();
    stub_ = std::move(*stub);
    stub_->SetDefault(std::string(kSend), StubAnswer::Body(200, R"({"ret":0})"));
    store_ = testsupport::OpenTestStore(dir_);
    ASSERT_TRUE(store_);
    hook_ = std::make_unique<OutboundHook>(
        OutboundHookDeps{.Settings = store_.get(),
                         .State = &state_,
                         .ILink = std::make_shared<const Client>(stub_->URL(), nullptr),
                         .Logger = logging::NewLogger("info", "text", sink_)});
  }
  void TearDown() override { stub_->Close(); }

  void setChannels(bool token, std::vector<domain::ChannelBinding> bindings) {
    auto saved = store_->UpdateSettings(ctx_, [&](domain::Settings s) -> base::Result<domain::Settings> {
      domain::ChannelConnection c = state_.BaseConnection();
      if (token) VELMAR_TRY(state_.StoreToken(ctx_, c, "tok"));
      VELMAR_ASSIGN_OR_RETURN(s.Channels, state_.UpsertConnection(ctx_, std::move(s.Channels), std::move(c)));
      s.Channels.Bindings = std::move(bindings);
      return s;
    });
    ASSERT_TRUE(saved) << saved.error().Text();
  }
  static domain::ChannelBinding bound(std::string chat, std::string conversation, std::string token,
                                      std::string updated, std::string channel = "weixin") {
    return {.ChannelID = std::move(channel),
            .ExternalChatID = std::move(chat),
            .ConversationID = std::move(conversation),
            .ContextToken = std::move(token),
            .CreatedAt = "2026-01-01T00:00:00Z",
            .UpdatedAt = std::move(updated)};
  }

  base::Context ctx_ = base::Context::Background();
  testsupport::TempDir dir_;
  std::unique_ptr<testsupport::StubServer> stub_;
  std::unique_ptr<store::SQLiteStore> store_;
  base::ManualClock clock_{base::Time::FromUnix(1'700'000'000, 0)};
  ChannelState state_{std::make_shared<platform::MemoryCredentialStore>(), clock_};
  std::shared_ptr<testsupport::CapturingSink> sink_ = std::make_shared<testsupport::CapturingSink>();
  std::unique_ptr<OutboundHook> hook_;
};

TEST_F(OutboundHookTest, TheChatBoundLastGetsTheAnswer) {
  setChannels(
      true,
      {bound("u1", "c1", "ct1", "2026-01-02T00:00:00Z"), bound("u2", "c1", "ct2", "2026-01-03T00:00:00Z"),
       bound("u3", "c1", "ct3", "2026-01-03T00:00:00Z"), bound("u4", "c2", "ct4", "2026-01-09T00:00:00Z")});
  ASSERT_TRUE(hook_->DeliverAssistantMessage(ctx_, "c1", "msg-1", " 答复 \n"));
  ASSERT_EQ(stub_->Count(kSend), 1u);
  const base::Json msg = stub_->Requests(kSend)[0].JsonBody()["msg"];
  EXPECT_EQ(msg["to_user_id"], "u2");  // on equal stamps the earlier entry wins
  EXPECT_EQ(msg["context_token"], "ct2");
  EXPECT_EQ(msg["item_list"][0]["text_item"]["text"], " 答复 \n");
  EXPECT_EQ(stub_->Requests(kSend)[0].Header("Authorization"), "Bearer tok");
  EXPECT_NE(sink_->Text().find("外部渠道回复已发送"), std::string::npos);
}

TEST_F(OutboundHookTest, SendsNothingWithoutAChatATokenOrText) {
  struct Case {
    std::string name;
    bool token;
    std::vector<domain::ChannelBinding> bindings;
    std::string text;
  } cases[] = {
      {"blank answer", true, {bound("u1", "c1", "ct1", "1")}, " \n\t "},
      {"no binding", true, {bound("u1", "other", "ct1", "1")}, "答复"},
      {"empty context token", true, {bound("u1", "c1", "ct1", "1"), bound("u2", "c1", "", "2")}, "答复"},
      {"no bot token", false, {bound("u1", "c1", "ct1", "1")}, "答复"},
      {"another channel",
       true,
       {bound("u1", "c1", "ct1", "1"), bound("x", "c1", "ct", "2", "feishu")},
       "答复"},
  };
  for (const Case& c : cases) {
    setChannels(c.token, c.bindings);
    EXPECT_TRUE(hook_->DeliverAssistantMessage(ctx_, "c1", "msg-1", c.text)) << c.name;
  }
  EXPECT_EQ(stub_->Count(kSend), 0u);
}

TEST_F(OutboundHookTest, ARefusedSendIsLoggedAndReturned) {
  setChannels(true, {bound("u1", "c1", "ct1", "1")});
  stub_->Enqueue(std::string(kSend), StubAnswer::Body(200, R"({"ret":-14,"errmsg":"session timeout"})"));
  base::Status sent = hook_->DeliverAssistantMessage(ctx_, "c1", "msg-7", "答复");
  ASSERT_FALSE(sent);
  EXPECT_TRUE(sent.error().Text().starts_with("sendmessage ")) << sent.error().Text();
  const std::string log = sink_->Text();
  EXPECT_NE(log.find("外部渠道回复发送失败"), std::string::npos) << log;
  EXPECT_NE(log.find("conversation_id=c1"), std::string::npos) << log;
  EXPECT_NE(log.find("message_id=msg-7"), std::string::npos) << log;
  EXPECT_EQ(log.find("tok"), std::string::npos) << log;
}

}  // namespace
}  // namespace velmar::weixin

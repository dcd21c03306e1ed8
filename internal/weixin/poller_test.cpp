// The poll loop on a real store, against a StubServer playing the iLink API, with a recording
// router and a manual clock standing in for the pauses: cursor saved before routing, a routing
// failure costing no other message, the backoff sequence, the login expiry, the owner never taken
// from the first sender, and the restore at start.
#include "internal/weixin/poller.h"

#include <gtest/gtest.h>

#include <functional>
#include <mutex>

#include "internal/base/json.h"
#include "internal/platform/memory_credential_store.h"
#include "internal/weixin/connection.h"
#include "tests/support/stub_server.h"
#include "tests/support/test_store.h"

namespace velmar::weixin {
namespace {

using namespace std::chrono_literals;
using testsupport::StubAnswer;

constexpr std::string_view kUpdates = "POST /ilink/bot/getupdates";

class RecordingRouter final : public Router {
 public:
  base::Result<RouteResult> RouteMessage(const base::Context&, std::string_view,
                                         const ChannelMessage& message) override {
    const std::string cursor = stored_cursor ? stored_cursor() : "";
    std::lock_guard lock(mu_);
    routed_.push_back(message.Source.ExternalMessageID);
    cursors_.push_back(cursor);
    if (message.Text == "fail") return base::Fail(base::Error::New("delivery failed"));
    return RouteResult{.Kind = "message"};
  }
  std::vector<std::string> Routed() const {
    std::lock_guard lock(mu_);
    return routed_;
  }
  std::vector<std::string> Cursors() const {
    std::lock_guard lock(mu_);
    return cursors_;
  }

  std::function<std::string()> stored_cursor;  // read when a message is routed

 private:
  mutable std::mutex mu_;
  std::vector<std::string> routed_;
  std::vector<std::string> cursors_;
};

std::string Message(std::string_view id, std::string_view text) {
  return R"({"message_id":")" + std::string(id) + R"(","from_user_id":"u1","context_token":"ct","item_list":[{"type":1,"text_item":{"text":")" +
         std::string(text) + R"("}}]})";
}

class PollerTest : public ::testing::Test {
 protected:
  void SetUp() override {
    auto stub = testsupport::StubServer::Start();
    ASSERT_TRUE(stub) << stub.error().Text();
    stub_ = std::move(*stub);
    store_ = testsupport::OpenTestStore(dir_);
    ASSERT_TRUE(store_);
    router_->stored_cursor = [this] { return state_.UpdateCursor(channels()); };
    poller_ = std::make_unique<Poller>(PollerOptions{.Settings = store_.get(),
                                                     .State = &state_,
                                                     .Route = router_,
                                                     .ILink = std::make_shared<const Client>(stub_->URL(), nullptr),
                                                     .Clock = &clock_});
  }
  void TearDown() override {
    if (poller_) poller_->Shutdown();
    stub_->Close();
  }

  void holdToken() {
    auto saved = store_->UpdateSettings(ctx_, [&](domain::Settings s) -> base::Result<domain::Settings> {
      domain::ChannelConnection c = state_.BaseConnection();
      VELMAR_TRY(state_.StoreToken(ctx_, c, "tok"));
      c.Status = "connected";
      VELMAR_ASSIGN_OR_RETURN(s.Channels, state_.UpsertConnection(ctx_, std::move(s.Channels), std::move(c)));
      return s;
    });
    ASSERT_TRUE(saved) << saved.error().Text();
  }

  domain::ChannelSettings channels() { return store_->GetSettings(ctx_).value().Channels; }

  base::Context ctx_ = base::Context::Background();
  testsupport::TempDir dir_;
  std::unique_ptr<testsupport::StubServer> stub_;
  std::unique_ptr<store::SQLiteStore> store_;
  std::shared_ptr<platform::MemoryCredentialStore> credentials_ = std::make_shared<platform::MemoryCredentialStore>();
  base::ManualClock clock_{base::Time::FromUnix(1'700'000'000, 0)};
  ChannelState state_{credentials_, clock_};
  std::shared_ptr<RecordingRouter> router_ = std::make_shared<RecordingRouter>();
  std::unique_ptr<Poller> poller_;
};

TEST(BackoffTest, DoublesFromThreeSecondsUpToAMinute) {
  const base::Duration want[] = {3s, 6s, 12s, 24s, 48s, 60s, 60s};
  for (int n = 1; n <= 7; ++n) EXPECT_EQ(BackoffAfter(n, 3s, 60s), want[n - 1]) << n;
  EXPECT_EQ(BackoffAfter(40, 3s, 60s), 60s);
  EXPECT_EQ(BackoffAfter(1'000'000, 0s, -1s), 60s);
  EXPECT_EQ(BackoffAfter(1, 0s, 0s), 3s);
}

TEST_F(PollerTest, StartsOnlyWithATokenAndOnlyOnce) {
  EXPECT_FALSE(poller_->Start(ctx_));
  holdToken();
  stub_->SetDefault(std::string(kUpdates), StubAnswer::StallBeforeHeaders());
  EXPECT_TRUE(poller_->Start(ctx_));
  EXPECT_FALSE(poller_->Start(ctx_));
  ASSERT_TRUE(stub_->WaitForCount(kUpdates, 1));
  // Stopping cancels the held request; a new loop starts at once.
  poller_->Stop();
  EXPECT_TRUE(poller_->Start(ctx_));
  ASSERT_TRUE(stub_->WaitForCount(kUpdates, 2));
  EXPECT_TRUE(poller_->Running());
  poller_->Shutdown();
  EXPECT_FALSE(poller_->Running());
}

TEST_F(PollerTest, ABadMessageCostsNoOtherAndTheCursorIsSavedFirst) {
  holdToken();
  stub_->Enqueue(std::string(kUpdates),
                 StubAnswer::Body(200, R"({"get_updates_buf":"c1","msgs":[)" + Message("m1", "one") + "," +
                                           Message("m2", "fail") + "," + Message("m3", "three") + "]}"));
  stub_->SetDefault(std::string(kUpdates), StubAnswer::StallBeforeHeaders());
  ASSERT_TRUE(poller_->Start(ctx_));
  // After messages the next poll follows at once, with the new cursor.
  ASSERT_TRUE(stub_->WaitForCount(kUpdates, 2));
  EXPECT_EQ(router_->Routed(), (std::vector<std::string>{"m1", "m2", "m3"}));
  EXPECT_EQ(router_->Cursors(), (std::vector<std::string>{"c1", "c1", "c1"}));
  EXPECT_EQ(stub_->Requests(kUpdates).at(1).JsonBody()["get_updates_buf"], "c1");
  EXPECT_EQ(state_.UpdateCursor(channels()), "c1");
  EXPECT_EQ(state_.WeixinConnection(channels()).Detail, "微信机器人已连接，正在监听消息。");
  // No user field came with the token: writing first makes nobody the owner.
  EXPECT_EQ(state_.OwnerUserID(channels()), "");
  EXPECT_EQ(clock_.Waiters(), 0u);
}

TEST_F(PollerTest, PausesOneSecondAfterAnEmptyPollAndBacksOffAfterFailures) {
  holdToken();
  stub_->Enqueue(std::string(kUpdates), StubAnswer::Body(200, R"({"get_updates_buf":""})"));
  stub_->SetDefault(std::string(kUpdates), StubAnswer::Body(500, "{}"));
  ASSERT_TRUE(poller_->Start(ctx_));
  size_t polls = 1;
  // Each pause: not over a millisecond before its end, over at its end.
  auto expectPause = [&](base::Duration pause) {
    ASSERT_TRUE(stub_->WaitForCount(kUpdates, polls));
    ASSERT_TRUE(clock_.WaitForWaiters(1));
    clock_.Advance(pause - 1ms);
    EXPECT_EQ(clock_.Waiters(), 1u) << "pause " << pause.count();
    clock_.Advance(1ms);
    ++polls;
    ASSERT_TRUE(stub_->WaitForCount(kUpdates, polls));
  };
  expectPause(1s);
  EXPECT_EQ(stub_->Requests(kUpdates).at(1).JsonBody()["get_updates_buf"], "");
  for (base::Duration pause : {3s, 6s, 12s, 24s, 48s, 60s}) expectPause(pause);
  for (int i = 7; i <= 40; ++i) expectPause(60s);
  // One success resets the sequence.
  stub_->Enqueue(std::string(kUpdates), StubAnswer::Body(200, R"({"msgs":[)" + Message("m1", "one") + "]}"));
  expectPause(60s);
  expectPause(3s);
}

TEST_F(PollerTest, AnExpiredLoginDisconnectsAndEndsTheLoop) {
  holdToken();
  stub_->Enqueue(std::string(kUpdates), StubAnswer::Body(200, R"({"errcode":0,"ret":-14})"));
  ASSERT_TRUE(poller_->Start(ctx_));
  ASSERT_TRUE(stub_->WaitForCount(kUpdates, 1));
  while (poller_->Running()) std::this_thread::yield();
  const domain::ChannelConnection c = state_.WeixinConnection(channels());
  EXPECT_EQ(c.Status, "disconnected");
  EXPECT_EQ(c.Detail, "微信登录已失效，请重新扫码连接。");
  EXPECT_TRUE(c.Session.empty());
  EXPECT_TRUE(credentials_->Entries().empty());
  EXPECT_EQ(stub_->Count(kUpdates), 1u);
  EXPECT_FALSE(poller_->Start(ctx_));
}

TEST_F(PollerTest, RestoreChecksAPendingLoginOnceAndMovesAClearToken) {
  Connection login(*store_, state_, [this] { return Client(stub_->URL(), nullptr, &clock_); });
  // Nothing stored: nothing asked.
  EXPECT_FALSE(login.Restore(ctx_));
  EXPECT_TRUE(stub_->Requests().empty());

  stub_->Enqueue("GET /ilink/bot/get_bot_qrcode", StubAnswer::Body(200, R"({"qrcode":"q1","qrcode_img_content":"https://x"})"));
  ASSERT_TRUE(login.Connect(ctx_, " "));
  stub_->Enqueue("GET /ilink/bot/get_qrcode_status", StubAnswer::Body(200, R"({"status":2,"bot_token":"tok2"})"));
  EXPECT_TRUE(login.Restore(ctx_));
  EXPECT_EQ(stub_->Count("GET /ilink/bot/get_qrcode_status"), 1u);
  EXPECT_EQ(state_.BotToken(ctx_, channels()), "tok2");
  EXPECT_EQ(state_.OwnerUserID(channels()), "");

  // An older file's clear-text token goes to the credential store at the first write.
  ASSERT_TRUE(store_->UpdateSettings(ctx_, [](domain::Settings s) -> base::Result<domain::Settings> {
    s.Channels.Connections.at(0).Session = {{"bot_token", "old"}, {"get_updates_buf", "c9"}};
    return s;
  }));
  EXPECT_TRUE(login.Restore(ctx_));
  const domain::ChannelConnection c = state_.WeixinConnection(channels());
  EXPECT_EQ(c.Session.count("bot_token"), 0u);
  EXPECT_EQ(c.Session.at("bot_token_configured"), base::JsonValue(true));
  EXPECT_EQ(state_.BotToken(ctx_, channels()), "old");
  EXPECT_EQ(stub_->Count("GET /ilink/bot/get_qrcode_status"), 1u);
}

TEST(ChannelStateTest, BindingsAndSeenMessages) {
  base::ManualClock clock(base::Time::FromUnix(1'700'000'000, 0));
  ChannelState state(std::make_shared<platform::MemoryCredentialStore>(), clock);
  domain::ChannelSettings s;
  s.Bindings = {{.ChannelID = "weixin", .ExternalChatID = "u1", .ContextToken = "t", .CreatedAt = "first"},
                {.ChannelID = "weixin", .ExternalChatID = "u1", .CreatedAt = "second"}};
  auto bound = state.BindConversationTarget(s, "weixin", "u1", "c1", "a", "/w");
  EXPECT_EQ(bound.Binding.CreatedAt, "first");
  EXPECT_EQ(bound.Settings.Bindings.size(), 2u);
  for (const auto& b : bound.Settings.Bindings) EXPECT_EQ(b, bound.Binding);
  EXPECT_EQ(state.SaveBindingContextToken(bound.Settings, "weixin", "u2", "x"), bound.Settings);
  EXPECT_EQ(state.SaveBindingContextToken(bound.Settings, "weixin", "u1", "x").Bindings[0].ContextToken, "x");

  domain::ChannelSettings seen;
  EXPECT_FALSE(state.MarkSeen(seen, "weixin", "").Added);
  for (size_t i = 0; i < kMaxSeenMessages + 5; ++i) seen = state.MarkSeen(seen, "weixin", std::to_string(i)).Settings;
  EXPECT_EQ(seen.SeenMessages.size(), kMaxSeenMessages);
  EXPECT_EQ(seen.SeenMessages.front().ExternalMessageID, "5");
  EXPECT_FALSE(state.MarkSeen(seen, "weixin", "7").Added);

  // The first sender waits, owning nothing; later ones are not recorded. The chairman's choice owns
  // the channel and ends the wait; a new confirmation forgets both, or names the user the API
  // reports.
  const base::Context ctx = base::Context::Background();
  auto first = state.RecordWaitingSender(ctx, {}, "u1");
  ASSERT_TRUE(first);
  EXPECT_TRUE(first->Recorded);
  auto second = state.RecordWaitingSender(ctx, first->Settings, "u2");
  ASSERT_TRUE(second);
  EXPECT_FALSE(second->Recorded);
  EXPECT_EQ(state.WaitingSenderID(second->Settings), "u1");
  EXPECT_EQ(state.OwnerUserID(second->Settings), "");
  auto owned = state.ConfirmOwner(ctx, second->Settings, "u1");
  ASSERT_TRUE(owned);
  EXPECT_EQ(state.OwnerUserID(*owned), "u1");
  EXPECT_EQ(state.WaitingSenderID(*owned), "");
  EXPECT_FALSE(state.RecordWaitingSender(ctx, *owned, "u2")->Recorded);
  for (std::string_view named : {"", "u9"}) {
    domain::ChannelConnection c = state.WeixinConnection(second->Settings);
    ASSERT_TRUE(state.StoreToken(ctx, c, "tok", named));
    auto confirmed = state.UpsertConnection(ctx, second->Settings, c);
    ASSERT_TRUE(confirmed);
    EXPECT_EQ(state.OwnerUserID(*confirmed), named);
    EXPECT_EQ(state.WaitingSenderID(*confirmed), "");
  }

  // A stored status outside the four reads "error"; a blank one "disconnected".
  domain::ChannelSettings odd;
  odd.Connections = {{.ID = "weixin", .Status = "busy", .Session = {{"qr_url", "data:x"}, {"qr_payload", "q"}}}};
  EXPECT_EQ(state.WeixinConnection(odd).Status, "error");
  EXPECT_EQ(state.WeixinConnection(odd).QRPayload, "q");
  odd.Connections[0].Status = "";
  EXPECT_EQ(state.WeixinConnection(odd).Status, "disconnected");
  EXPECT_TRUE(state.PublicConnections(odd).front().Session.empty());
}

}  // namespace
}  // namespace velmar::weixin

// The iLink client against a StubServer playing the API: the requests it sends (paths under a base
// URL with a path, headers, bodies), how it reads answers (error fields, expiry, cursors, the
// messages it keeps and drops) and the QR login statuses.
#include "internal/weixin/client.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <future>

#include "internal/base/json.h"
#include "tests/support/stub_server.h"

namespace velmar::weixin {
namespace {

using testsupport::StubAnswer;

constexpr std::string_view kUpdates = "POST /prefix/ilink/bot/getupdates";
constexpr std::string_view kStatus = "GET /prefix/ilink/bot/get_qrcode_status";
constexpr std::string_view kQRCode = "GET /prefix/ilink/bot/get_bot_qrcode";

class ClientTest : public ::testing::Test {
 protected:
  void SetUp() override {
    auto stub = testsupport::StubServer::Start();
    ASSERT_TRUE(stub) << stub.error().Text();
    stub_ = std::move(*stub);
  }

  Client client() const { return Client(stub_->URL("/prefix/"), nullptr); }

  base::Result<Updates> fetch(const std::string& answer, std::string_view cursor = "c0") {
    stub_->Enqueue(std::string(kUpdates), StubAnswer::Body(200, answer));
    return client().FetchUpdates(base::Context::Background(), "tok", cursor);
  }

  std::unique_ptr<testsupport::StubServer> stub_;
};

TEST(ClientBaseURLTest, BlankEnvironmentValueUsesThePublicEndpoint) {
  struct Case {
    const char* value;
    std::string want;
  } cases[] = {{"   ", std::string(kDefaultBaseURL)},
               {"", std::string(kDefaultBaseURL)},
               {"http://127.0.0.1:9/prefix//", "http://127.0.0.1:9/prefix"}};
  for (const Case& c : cases) {
    ::setenv("ILINK_BASE_URL", c.value, 1);
    EXPECT_EQ(Client::FromEnv().BaseURL(), c.want) << c.value;
  }
  ::unsetenv("ILINK_BASE_URL");
  EXPECT_EQ(Client::FromEnv().BaseURL(), kDefaultBaseURL);
}

TEST_F(ClientTest, PollsCarryTheTokenTheCursorAndAFreshUIN) {
  auto got = fetch(R"({"ret":0,"get_updates_buf":"c1","msgs":[]})");
  ASSERT_TRUE(got) << got.error().Text();
  EXPECT_EQ(got->Cursor, "c1");
  const auto sent = stub_->Requests(kUpdates).at(0);
  EXPECT_EQ(sent.target, "/prefix/ilink/bot/getupdates");
  EXPECT_EQ(sent.Header("Content-Type"), "application/json");
  EXPECT_EQ(sent.Header("AuthorizationType"), "ilink_bot_token");
  EXPECT_EQ(sent.Header("Authorization"), "Bearer tok");
  EXPECT_EQ(sent.JsonBody(), base::ParseJson(R"({"base_info":{"channel_version":"1.0.0"},"get_updates_buf":"c0"})").value());
  // The standard base64 of a decimal nanosecond time: 19 digits give 28 characters with "=" fill.
  const std::string uin = sent.Header("X-WECHAT-UIN");
  EXPECT_EQ(uin.size(), 28u);
  EXPECT_TRUE(uin.ends_with("=")) << uin;
}

TEST_F(ClientTest, ReadsErrorFieldsExpiryAndCursors) {
  struct Case {
    std::string answer;
    bool expired;
    std::string cursor;  // when no error
    std::string error;   // "" for none
  } cases[] = {
      {R"({"errcode":0,"ret":-14})", true, "c0", ""},
      {R"({"errcode":"-14"})", true, "c0", ""},
      {R"({"ret":-14.0})", true, "c0", ""},
      {R"({"errcode":0,"ret":5,"get_updates_buf":"c2"})", false, "c2", ""},
      {R"({"errcode":-1,"errmsg":"  "})", false, "", "getupdates errcode -1: unknown"},
      {R"({"ret":7,"errmsg":"busy"})", false, "", "getupdates errcode 7: busy"},
      {R"({"errcode":true})", false, "", "getupdates errcode true: unknown"},
      {R"({"errcode":"0","get_updates_buf":"  "})", false, "c0", ""},
      {R"({"errcode":null})", false, "c0", ""},
      {"null", false, "c0", ""},
      {"[1]", false, "", "ilink answer is not a JSON object"},
  };
  for (const Case& c : cases) {
    auto got = fetch(c.answer);
    if (!c.error.empty()) {
      ASSERT_FALSE(got) << c.answer;
      EXPECT_EQ(got.error().Text(), c.error);
      continue;
    }
    ASSERT_TRUE(got) << c.answer << ": " << got.error().Text();
    EXPECT_EQ(got->SessionExpired, c.expired) << c.answer;
    EXPECT_EQ(got->Cursor, c.cursor) << c.answer;
  }
  stub_->Enqueue(std::string(kUpdates), StubAnswer::Body(500, "{}"));
  auto failed = client().FetchUpdates(base::Context::Background(), "tok", "");
  ASSERT_FALSE(failed);
  EXPECT_EQ(failed.error().Text(), "ilink http status 500");
}

TEST_F(ClientTest, KeepsTextMessagesOfPeopleOnly) {
  auto got = fetch(R"({"msgs":[
    {"message_id":12345678901234567890,"from_user_id":"u1","context_token":"ct1","item_list":[{"type":1,"text_item":{"text":"  hi  "}}]},
    {"message_id":2,"from_user_id":"u1","context_token":"ct","message_type":2,"item_list":[{"type":1,"text_item":{"text":"bot"}}]},
    {"message_id":3,"from_user_id":"u1","item_list":[{"type":1,"text_item":{"text":"no token"}}]},
    {"message_id":4,"from_user_id":"u1","context_token":"ct","item_list":[{"type":1,"text_item":{"text":"  \n "}}]},
    {"message_id":5,"from_user_id":"u1","context_token":"ct","item_list":[{"type":2},{"type":1,"text_item":{"text":"late"}}]},
    7,
    {"from_user_id":"u2","context_token":"ct2","create_time_ms":1700,"item_list":[{"text_item":{"text":"two"}}]},
    {"from_user_id":"u3","context_token":"ct3","item_list":[{"type":"1","text_item":{"text":"three"}}]}
  ]})");
  ASSERT_TRUE(got) << got.error().Text();
  ASSERT_EQ(got->Messages.size(), 3u);
  const ChannelMessage& first = got->Messages[0];
  EXPECT_EQ(first.Source, (ChannelSource{.ChannelID = "weixin", .Label = "微信机器人", .ExternalChatID = "u1",
                                         .ExternalMessageID = "12345678901234567890", .SenderID = "u1",
                                         .SenderName = "", .ChatType = "dm"}));
  EXPECT_EQ(first.Text, "hi");
  EXPECT_EQ(first.ContextToken, "ct1");
  EXPECT_EQ(got->Messages[1].Source.ExternalMessageID, "weixin-u2-1700");
  const std::string made = got->Messages[2].Source.ExternalMessageID;
  EXPECT_TRUE(made.starts_with("weixin-u3-") && made.size() > 10) << made;
}

TEST_F(ClientTest, IDsPast64BitsKeepEveryDigit) {
  auto got = fetch(R"({"msgs":[
    {"message_id":100000000000000000001,"from_user_id":"u1","context_token":"ct","item_list":[{"text_item":{"text":"a"}}]},
    {"message_id":100000000000000000002,"from_user_id":"u1","context_token":"ct","item_list":[{"text_item":{"text":"b"}}]},
    {"message_id":7e3,"from_user_id":"u1","context_token":"ct","item_list":[{"text_item":{"text":"c"}}]}
  ]})");
  ASSERT_TRUE(got) << got.error().Text();
  ASSERT_EQ(got->Messages.size(), 3u);
  EXPECT_EQ(got->Messages[0].Source.ExternalMessageID, "100000000000000000001");
  EXPECT_EQ(got->Messages[1].Source.ExternalMessageID, "100000000000000000002");
  EXPECT_EQ(got->Messages[2].Source.ExternalMessageID, "7000");
}

TEST_F(ClientTest, MapsTheQRLoginStatuses) {
  struct Case {
    std::string answer;
    std::string status;
    std::string message;
    std::string token;
  } cases[] = {
      {R"({"status":0})", "waiting", "", ""},
      {R"({"status":"wait"})", "waiting", "", ""},
      {R"({"status":"scaned"})", "scanned", "", ""},
      {R"({"status":1})", "scanned", "", ""},
      {R"({"status":2,"bot_token":"secret"})", "confirmed", "", "secret"},
      {R"({"status":"confirmed"})", "error", "confirmed but no bot_token in response", ""},
      {R"({"status":"expired"})", "expired", "", ""},
      {R"({"status":"Expired"})", "error", "unknown status Expired", ""},
      {R"({"errcode":9,"errmsg":"bad"})", "error", "errcode 9: bad", ""},
  };
  for (const Case& c : cases) {
    stub_->Enqueue(std::string(kStatus), StubAnswer::Body(200, c.answer));
    const QRCodeStatus got = client().PollQRCodeStatus(base::Context::Background(), "q 1");
    EXPECT_EQ(got.Status, c.status) << c.answer;
    EXPECT_EQ(got.Message, c.message) << c.answer;
    EXPECT_EQ(got.BotToken, c.token) << c.answer;
    EXPECT_EQ(base::EncodeJson(got.Payload()).find("secret"), std::string::npos);
  }
  EXPECT_EQ(stub_->Requests(kStatus).at(0).target, "/prefix/ilink/bot/get_qrcode_status?qrcode=q+1");
  EXPECT_FALSE(stub_->Requests(kStatus).at(0).HasHeader("Authorization"));

  stub_->Enqueue(std::string(kStatus), StubAnswer::Body(502, "{}"));
  EXPECT_EQ(client().PollQRCodeStatus(base::Context::Background(), "q").Message, "ilink http status 502");

  // A caller that goes away cancels the query.
  stub_->Enqueue(std::string(kStatus), StubAnswer::StallBeforeHeaders());
  auto [ctx, cancel] = base::WithCancel(base::Context::Background());
  auto held = std::async(std::launch::async, [&, c = ctx] { return client().PollQRCodeStatus(c, "q"); });
  ASSERT_TRUE(stub_->WaitForCount(kStatus, std::size(cases) + 2));
  cancel();
  EXPECT_EQ(held.get().Status, "cancelled");
}

TEST_F(ClientTest, QRCodeNeedsContentAndIdentifier) {
  stub_->Enqueue(std::string(kQRCode), StubAnswer::Body(200, R"({"qrcode":"q1","qrcode_img_content":" ","qrcode_url":"https://x/q1"})"));
  auto got = client().FetchQRCode(base::Context::Background());
  ASSERT_TRUE(got) << got.error().Text();
  EXPECT_TRUE(got->QRURL.starts_with("data:image/png;base64,"));
  EXPECT_EQ(got->QRPayload, "q1");
  EXPECT_EQ(stub_->Requests(kQRCode).at(0).target, "/prefix/ilink/bot/get_bot_qrcode?bot_type=3");

  stub_->Enqueue(std::string(kQRCode), StubAnswer::Body(200, R"({"qrcode":"q1"})"));
  auto missing = client().FetchQRCode(base::Context::Background());
  ASSERT_FALSE(missing);
  EXPECT_EQ(missing.error().Text(), "missing qrcode_img_content/qrcode_url or qrcode in response");
}

TEST_F(ClientTest, RepliesOnlyWithEveryPartAndReportTheirErrors) {
  EXPECT_TRUE(client().SendReply(base::Context::Background(), "tok", "u1", " ", "hi"));
  EXPECT_TRUE(stub_->Requests().empty());
  const std::string route = "POST /prefix/ilink/bot/sendmessage";
  stub_->Enqueue(route, StubAnswer::Body(200, R"({"ret":0})"));
  ASSERT_TRUE(client().SendReply(base::Context::Background(), "tok", "u1", "ct", "hi"));
  const base::Json body = stub_->Requests(route).at(0).JsonBody();
  EXPECT_EQ(body["base_info"]["channel_version"], "1.0.0");
  EXPECT_EQ(body["msg"]["to_user_id"], "u1");
  EXPECT_EQ(body["msg"]["message_type"], 2);
  EXPECT_EQ(body["msg"]["message_state"], 2);
  EXPECT_EQ(body["msg"]["context_token"], "ct");
  EXPECT_TRUE(body["msg"]["client_id"].get<std::string>().starts_with("velmar-weixin-"));
  EXPECT_EQ(base::ToAnyJson(body["msg"]["item_list"]), base::ParseAnyJson(R"([{"type":1,"text_item":{"text":"hi"}}])").value());
  stub_->Enqueue(route, StubAnswer::Body(200, R"({"errcode":3,"errmsg":"no"})"));
  auto failed = client().SendReply(base::Context::Background(), "tok", "u1", "ct", "hi");
  ASSERT_FALSE(failed);
  EXPECT_EQ(failed.error().Text(), "sendmessage errcode 3: no");
}

}  // namespace
}  // namespace velmar::weixin

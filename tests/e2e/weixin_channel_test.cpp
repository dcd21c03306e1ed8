// The Weixin channel of the running velmar, with a StubServer playing the iLink API under a base
// URL with a path: the fresh connection, a QR login read back by zbarimg and followed to its
// confirmation (the token only in the credential store, read back with secret-tool inside
// keyring_session.sh's keyring, else found in the 0600 fallback file), a failed QR fetch, an
// expired QR code, a login held by the API while the rest of the API answers, the defaults for
// unbound chats, a disconnect (after which no owner can be named), and the restore of a pending
// login at the next start.
#include <gtest/gtest.h>

#include <array>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <future>
#include <memory>
#include <sstream>

#include "internal/base/json.h"
#include "tests/e2e/velmar_program.h"
#include "tests/support/api_call.h"
#include "tests/support/cloud_standin.h"
#include "tests/support/desktop_peers.h"
#include "tests/support/http_client.h"
#include "tests/support/stub_server.h"
#include "tests/support/temp_dir.h"

namespace velmar {
namespace {

using namespace std::chrono_literals;
using testsupport::StubAnswer;

// Drives the channel only over the program's own HTTP API and checks both sides: the answers the
// program gives, and the requests the stub recorded. A test queues the stub's answer first and
// then makes the call that leads the program to ask for it. The fixture leaves starting the
// program to each test, so that answers can be queued before a start as well. The home directory
// outlives Stop and Serve, which is how a login or setting reaches the next run, and the stub's
// request counts run on through a whole test.
constexpr std::string_view kQRRoute = "GET /prefix/ilink/bot/get_bot_qrcode";
constexpr std::string_view kStatusRoute = "GET /prefix/ilink/bot/get_qrcode_status";
constexpr std::string_view kQRContent = "https://liteapp.weixin.qq.com/q/7GiQu1?qrcode=q-1&bot_type=3";

class WeixinChannelProgram : public testing::VelmarProgram {
 protected:
  void SetUp() override {
    auto stub = testsupport::StubServer::Start();
    ASSERT_TRUE(stub) << stub.error().Text();
    ilink_ = std::move(*stub);
    // The keyring is addressed by name, not by the test's home directory, so a token left by an
    // earlier test could still be found. Connect would then keep that token and ask for no QR
    // code.
    if (testsupport::InKeyringSession()) testsupport::ClearKeyringSecret("weixin-bot-token");
  }

  // Runs after a failed assertion too, and before the members are destroyed, so the program ends
  // while the stub still exists. A test may already have called Stop itself.
  void TearDown() override { Stop(); }

  void Serve() {
    auto env = testsupport::OfflineEnv();
    // The path and its closing slash are part of the check: requests must arrive as
    // /prefix/ilink/..., with the prefix kept and no doubled slash.
    env["ILINK_BASE_URL"] = ilink_->URL("/prefix/");
    // merge adds only the names env does not have yet; on a clash the value already set stays.
    env.merge(testsupport::KeyringSessionEnv());
    VelmarProgram::Serve(env);
  }

  using Answer = testsupport::ApiAnswer;
  // Every answer's body is kept, for the check that no secret reached one.
  Answer Call(std::string_view method, std::string_view target, std::string_view body = {}) {
    // The base class must be named here, as a plain Call would find this method again and recurse
    // without end.
    Answer answer = VelmarProgram::Call(method, target, body);
    // There is no lock on this string, so two calls must not finish at the same time. The held
    // poll below keeps to this: its answer is due after ReleaseStalls, when the main thread only
    // waits for it.
    answers_ += answer.body;
    return answer;
  }

  // The empty token is a well-formed request without a token: it starts a QR login when none is
  // held and otherwise keeps the held one.
  Answer Connect() { return Call("POST", "/api/channels/weixin/connect", R"({"bot_token":""})"); }
  Answer PollLogin() { return Call("POST", "/api/channels/weixin/poll-login"); }

  std::filesystem::path ConfigFile() const { return home_.path() / ".velmar" / "config.yaml"; }

  // The stored token, wherever this session's credential store keeps it.
  std::string StoredToken() {
    if (testsupport::InKeyringSession()) return testsupport::KeyringSecret("weixin-bot-token");
    const std::string fallback = testsupport::ReadFile(home_.path() / ".velmar" / "credentials.json");
    // Searches the raw text for the one token these tests hand out, so a file with some other
    // token also reads as empty.
    return fallback.find("bot-secret-9") == std::string::npos ? "" : "bot-secret-9";
  }

  // The answer carries two values with separate uses: q-1 comes back as qrPayload and as the query
  // of each status request, while kQRContent is what the drawn code must decode to.
  void EnqueueQR() {
    ilink_->Enqueue(std::string(kQRRoute),
                    StubAnswer::Body(200, R"({"qrcode":"q-1","qrcode_img_content":")" + std::string(kQRContent) + R"("})"));
  }

  void EnqueueStatus(std::string_view answer) {
    ilink_->Enqueue(std::string(kStatusRoute), StubAnswer::Body(200, std::string(answer)));
  }

  std::unique_ptr<testsupport::StubServer> ilink_;
  std::string answers_;
};

// One login is followed through all its states, each step starting from what the one before left
// behind. Moving or adding a step that reaches the stub shifts the request indexes and counts used
// further down.
TEST_F(WeixinChannelProgram, LogsInByQRCodeAndKeepsTheTokenInTheCredentialStore) {
  Serve();
  Answer fresh = Call("GET", "/api/channels");
  ASSERT_EQ(fresh.status, 200) << fresh.body;
  ASSERT_EQ(fresh.json["channels"].size(), 1u);
  const base::Json channel = fresh.json["channels"][0];
  EXPECT_EQ(channel["id"], "weixin");
  EXPECT_EQ(channel["label"], "微信机器人");
  EXPECT_EQ(channel["status"], "disconnected");
  EXPECT_EQ(channel["detail"], "尚未连接");
  EXPECT_EQ(channel["qrUrl"], "");
  EXPECT_EQ(channel["qrPayload"], "");
  EXPECT_FALSE(channel["updatedAt"].get<std::string>().empty());
  EXPECT_FALSE(channel.contains("session"));

  // Bodies that do not decode reach no iLink service.
  EXPECT_EQ(Call("POST", "/api/channels/weixin/connect", "").status, 400);
  EXPECT_EQ(Call("POST", "/api/channels/weixin/connect", "{").status, 400);
  Answer no_login = PollLogin();
  EXPECT_EQ(no_login.json["channel"]["status"], "disconnected");
  // Compared as text, so key order counts as well: status stands before message, where sorted keys
  // would put message first.
  EXPECT_EQ(base::EncodeJson(no_login.json["status"]), R"({"status":"error","message":"missing qrcode payload"})");
  EXPECT_TRUE(ilink_->Requests().empty());

  ilink_->Enqueue(std::string(kQRRoute), StubAnswer::Body(500, "{}"));
  Answer failed = Connect();
  // A failure at iLink is not a failure of this request: it answers 200 and the error shows in the
  // channel's state, from which the next Connect starts afresh.
  ASSERT_EQ(failed.status, 200) << failed.body;
  EXPECT_EQ(failed.json["channel"]["status"], "error");
  EXPECT_EQ(failed.json["channel"]["detail"], "获取微信二维码失败：ilink http status 500");

  EnqueueQR();
  Answer pending = Connect();
  ASSERT_EQ(pending.status, 200) << pending.body;
  EXPECT_EQ(pending.json["channel"]["status"], "pending");
  EXPECT_EQ(pending.json["channel"]["detail"], "请使用微信扫码确认登录。");
  EXPECT_EQ(pending.json["channel"]["qrPayload"], "q-1");
  // Index 0 is the fetch answered with 500, so index 1 is the one that succeeded.
  const auto asked = ilink_->Requests(kQRRoute).at(1);
  EXPECT_EQ(asked.target, "/prefix/ilink/bot/get_bot_qrcode?bot_type=3");
  EXPECT_FALSE(asked.HasHeader("Authorization"));
  EXPECT_FALSE(asked.HasHeader("AuthorizationType"));

  // The QR code: a 256×256 PNG that a reader decodes to exactly the API's content.
  const std::string qr_url = pending.json["channel"]["qrUrl"].get<std::string>();
  constexpr std::string_view kDataPrefix = "data:image/png;base64,";
  ASSERT_TRUE(qr_url.starts_with(kDataPrefix));
  const std::filesystem::path png = home_.path() / "login.png";
  const std::string code = testsupport::ReadQRCode(qr_url, png);
  // A PNG opens with an 8-byte signature, a 4-byte chunk length and the 4-byte name IHDR, so width
  // and height start at byte 16 as big-endian 32-bit numbers; 00 00 01 00 is 256. The length 8 is
  // given because the literal contains zero bytes.
  EXPECT_EQ(testsupport::ReadFile(png).substr(16, 8), std::string("\0\0\x01\x00\0\0\x01\x00", 8));
  // The newline is added by the reader's output and is not part of the code.
  EXPECT_EQ(code, std::string(kQRContent) + "\n");

  struct Step {
    std::string answer;
    std::string detail;
    // The API's status may be a number or a word, and its spelling "scaned" becomes "scanned" in
    // the program's answer.
    std::string status;
  } steps[] = {{R"({"status":0})", "等待扫码确认。", "waiting"},
               {R"({"status":"scaned"})", "已扫码，请在微信中确认登录。", "scanned"}};
  for (const Step& step : steps) {
    EnqueueStatus(step.answer);
    Answer got = PollLogin();
    ASSERT_EQ(got.status, 200) << got.body;
    EXPECT_EQ(got.json["channel"]["status"], "pending");
    EXPECT_EQ(got.json["channel"]["detail"], step.detail);
    // The extra parentheses keep the macro from splitting its argument at the comma inside the
    // braces.
    EXPECT_EQ(got.json["status"], (base::Json{{"status", step.status}}));
  }
  EXPECT_EQ(ilink_->Requests(kStatusRoute).at(0).target, "/prefix/ilink/bot/get_qrcode_status?qrcode=q-1");

  // A status query the API holds leaves the rest of the API answering.
  ilink_->Enqueue(std::string(kStatusRoute), StubAnswer::StallBeforeHeaders());
  auto held = std::async(std::launch::async, [this] { return PollLogin(); });
  // The two steps above made two status queries, so the third is the held one. Waiting for it
  // makes sure the calls below really run while the poll hangs.
  ASSERT_TRUE(ilink_->WaitForCount(kStatusRoute, 3));
  EXPECT_EQ(Call("GET", "/api/settings/model").status, 200);
  EXPECT_EQ(Call("GET", "/api/channels").json["channels"][0]["status"], "pending");
  ilink_->ReleaseStalls();
  // The released query brings no usable status, so this poll reports an error, yet the login
  // survives: the next poll confirms it without a new Connect.
  EXPECT_EQ(held.get().json["channel"]["status"], "error");

  EnqueueStatus(R"({"status":2,"bot_token":"bot-secret-9"})");
  Answer confirmed = PollLogin();
  ASSERT_EQ(confirmed.status, 200) << confirmed.body;
  EXPECT_EQ(confirmed.json["channel"]["status"], "connected");
  EXPECT_EQ(confirmed.json["channel"]["detail"], "微信机器人已连接");
  EXPECT_EQ(confirmed.json["channel"]["qrUrl"], "");
  EXPECT_EQ(confirmed.json["status"], (base::Json{{"status", "confirmed"}}));
  EXPECT_EQ(StoredToken(), "bot-secret-9");
  const std::string config = testsupport::ReadFile(ConfigFile());
  EXPECT_NE(config.find("bot_token_configured: true"), std::string::npos) << config;
  EXPECT_NE(config.find("get_updates_buf: \"\""), std::string::npos) << config;
  // The configuration records only that a token exists; the token itself must not appear there.
  EXPECT_EQ(config.find("bot-secret-9"), std::string::npos);

  // A held token: a connect without one keeps it.
  Answer again = Connect();
  EXPECT_EQ(again.json["channel"]["status"], "connected");
  EXPECT_EQ(again.json["channel"]["detail"], "微信机器人已连接，正在监听消息。");
  // Still the failed and the successful fetch: reconnecting with a held token asks for no new QR
  // code.
  EXPECT_EQ(ilink_->Count(kQRRoute), 2u);

  // A confirmation that names no user makes nobody the owner.
  Answer settings = Call("GET", "/api/channels/settings");
  EXPECT_EQ(settings.json["ownerUserId"], "");
  EXPECT_EQ(settings.json["waitingSenderId"], "");

  Answer gone = Call("POST", "/api/channels/weixin/disconnect");
  ASSERT_EQ(gone.status, 200) << gone.body;
  EXPECT_EQ(gone.json["channel"]["status"], "disconnected");
  EXPECT_EQ(gone.json["channel"]["detail"], "已断开微信机器人");
  EXPECT_EQ(StoredToken(), "");
  EXPECT_EQ(testsupport::ReadFile(ConfigFile()).find("bot_token_configured"), std::string::npos);
  // Without a login there is nothing to own.
  Answer unowned = Call("POST", "/api/channels/weixin/owner", R"({"userId":"u1"})");
  EXPECT_EQ(unowned.status, 409) << unowned.body;
  EXPECT_EQ(unowned.json["error"], "微信机器人尚未连接");
  EXPECT_EQ(Call("GET", "/api/channels/settings").json["ownerUserId"], "");

  // Stopped before the search, so that nothing more can be answered or logged after it.
  Stop();
  EXPECT_EQ(answers_.find("bot-secret-9"), std::string::npos);
  EXPECT_EQ(log_.find("bot-secret-9"), std::string::npos);
}

TEST_F(WeixinChannelProgram, AnExpiredQRCodeAndAPendingLoginAtTheNextStart) {
  Serve();
  EnqueueQR();
  ASSERT_EQ(Connect().json["channel"]["status"], "pending");
  Stop();

  // The login pending at exit is checked exactly once at the next start.
  EnqueueStatus(R"({"status":"expired"})");
  // The answer is queued before this start because the program sends the query on its own, without
  // a poll from the test.
  Serve();
  ASSERT_TRUE(ilink_->WaitForCount(kStatusRoute, 1));
  Answer channels = Call("GET", "/api/channels");
  EXPECT_EQ(channels.json["channels"][0]["status"], "disconnected");
  EXPECT_EQ(channels.json["channels"][0]["detail"], "二维码已过期，请重新连接。");
  EXPECT_EQ(channels.json["channels"][0]["qrPayload"], "");
  EXPECT_EQ(ilink_->Count(kStatusRoute), 1u);
  Stop();
  Serve();
  // No answer is queued for this third start: the expired login is no longer pending, so the count
  // has to stay at 1.
  EXPECT_EQ(ilink_->Count(kStatusRoute), 1u);
}

TEST_F(WeixinChannelProgram, RefusedRequestsAnswerTheStatusOfTheirKind) {
  Serve();
  // An empty error means that only the status is checked. The blank ID gets 400 although no login
  // exists either, so the body is judged before the connection; only a usable ID gets as far as
  // 409.
  const struct {
    std::string target, body;
    int status;
    std::string error;
  } cases[] = {
      {"/api/channels/weixin/owner", R"({"userId":"  "})", 400, "请填写微信用户 ID"},
      {"/api/channels/weixin/owner", R"({"userId":7})", 400, ""},
      {"/api/channels/weixin/owner", "", 400, "EOF"},
      {"/api/channels/weixin/owner", R"({"userId":"u1"})", 409, "微信机器人尚未连接"},
  };
  for (const auto& c : cases) {
    Answer answer = Call("POST", c.target, c.body);
    EXPECT_EQ(answer.status, c.status) << c.body;
    if (!c.error.empty()) {
      EXPECT_EQ(answer.json["error"], c.error) << c.body;
    }
  }
}

TEST_F(WeixinChannelProgram, SavesTheDefaultsForUnboundChats) {
  Serve();
  const std::string dir = home_.path().string();
  struct Case {
    std::string body;
    // Blanks around the path and the agent are cut off, but the conversation ID keeps its own: "
    // c1 " stays " c1 " while " a " becomes "a". In the second case the empty IDs replace the
    // saved ones, and the empty path reads back as the home directory.
    std::string path, conversation, agent;
  } cases[] = {
      {R"({"defaultWorkspacePath":"  )" + dir + R"(  ","defaultConversationId":" c1 ","defaultAgentId":" a "})", dir,
       " c1 ", "a"},
      {R"({"defaultWorkspacePath":"","defaultConversationId":"","defaultAgentId":""})", dir, "", ""},
  };
  for (const Case& c : cases) {
    Answer saved = Call("PUT", "/api/channels/settings", c.body);
    ASSERT_EQ(saved.status, 200) << saved.body;
    EXPECT_EQ(saved.json["defaultWorkspacePath"], c.path);
    EXPECT_EQ(saved.json["defaultConversationId"], c.conversation);
    EXPECT_EQ(saved.json["defaultAgentId"], c.agent);
    // Reading the settings back must give the same JSON as the save answered, which shows that the
    // answer is what was kept.
    EXPECT_EQ(Call("GET", "/api/channels/settings").json, saved.json);
  }
  Answer allowed = Call("PUT", "/api/channels/settings", R"({"allowedSenderIds":[" u2 ",""]})");
  // " u2 " is trimmed and the empty entry dropped, so one of the two IDs sent remains.
  EXPECT_EQ(allowed.json["allowedSenderIds"], (base::Json::array({"u2"})));
  EXPECT_EQ(Call("PUT", "/api/channels/settings", "").status, 400);
}

}  // namespace
}  // namespace velmar

// The device-code sign-in against the loopback stub.
#include "internal/httpserver/url.h"
#include "internal/openaicodex/manager_test_util.h"

namespace velmar::openaicodex::testing {
namespace {

class DeviceLoginTest : public ManagerTest {
 protected:
  ManagerOptions Fast() {
    ManagerOptions o = Options();
    o.SlowDownStep = 20ms;
    return o;
  }
};

StubAnswer Approved(std::string code = "auth-code-d", std::string verifier = "verifier-d") {
  return StubAnswer::Body(200, R"({"authorization_code":")" + code + R"(","code_verifier":")" + verifier +
                                   R"(","code_challenge":"ignored"})");
}

TEST_F(DeviceLoginTest, SignsInOnceTheUserApproves) {
  auto m = Make(Fast());
  stub_->Enqueue(std::string(kUserCodeRoute),
                 CodexStub::DeviceCodeAnswer("dev-42", "ABCD-EFGH", R"("0.02")"));
  stub_->Enqueue(std::string(kDevicePollRoute),
                 StubAnswer::Body(403, R"({"error":"authorization_pending"})"));
  stub_->Enqueue(std::string(kDevicePollRoute), StubAnswer::Body(404, "{}"));
  stub_->Enqueue(std::string(kDevicePollRoute), Approved());
  const std::string access = CodexStub::AccessToken("acct-device", "d");
  stub_->Enqueue(std::string(kTokenRoute), CodexStub::TokenAnswer(access, "rt-device"));

  auto login = m->StartLogin({}, "device_code");
  ASSERT_TRUE(login) << login.error().Text();
  const std::string json = base::ToJsonText(*login);
  EXPECT_EQ(login->Method, "device_code");
  EXPECT_EQ(login->State, "pending");
  EXPECT_EQ(login->UserCode, "ABCD-EFGH");
  EXPECT_EQ(login->VerificationURL, stub_->AuthURL() + "/codex/device");
  EXPECT_EQ(json.find("authorizationUrl"), std::string::npos) << json;
  EXPECT_NE(json.find(R"("completedAt":"0001-01-01T00:00:00Z")"), std::string::npos) << json;

  const LoginSession done = WaitSettled(*m, login->ID);
  EXPECT_EQ(done.State, "completed") << done.Error;

  auto usercode = stub_->Requests(kUserCodeRoute);
  ASSERT_EQ(usercode.size(), 1u);
  EXPECT_EQ(usercode[0].body, R"({"client_id":"app_EMoamEEZ73f0CkXaXp7hrann"})");
  EXPECT_EQ(usercode[0].Header("Content-Type"), "application/json");
  auto polls = stub_->Requests(kDevicePollRoute);
  ASSERT_EQ(polls.size(), 3u);
  EXPECT_EQ(polls[0].body, R"({"device_auth_id":"dev-42","user_code":"ABCD-EFGH"})");
  std::map<std::string, std::string> form;
  for (auto& [k, v] : httpserver::ParseQuery(stub_->Requests(kTokenRoute).at(0).body)) form[k] = v;
  EXPECT_EQ(form, (std::map<std::string, std::string>{
                      {"client_id", std::string(kClientID)},
                      {"code", "auth-code-d"},
                      {"code_verifier", "verifier-d"},
                      {"grant_type", "authorization_code"},
                      {"redirect_uri", stub_->AuthURL() + "/deviceauth/callback"}}));
  auto stored = Stored();
  ASSERT_TRUE(stored);
  EXPECT_EQ(stored->AccessToken, access);
  EXPECT_EQ(stored->AccountID, "acct-device");
}

TEST_F(DeviceLoginTest, StartFailuresLeaveNoSignIn) {
  struct Case {
    std::string name;
    std::optional<StubAnswer> answer;  // nullopt: unreachable
    std::string code, message;
    int status;
  };
  const std::vector<Case> cases = {
      {"refused", StubAnswer::Body(429, "slow"), "device_code_failed", "当前无法使用 ChatGPT 设备码登录。",
       429},
      {"unreachable", std::nullopt, "device_code_failed", "无法开始 ChatGPT 设备码登录，请检查网络。", 502},
      {"not JSON", StubAnswer::Body(200, "<html>"), "device_code_invalid", "ChatGPT 返回了无法识别的设备码。",
       502},
      {"no user code", StubAnswer::Body(200, R"({"device_auth_id":"d"})"), "device_code_invalid",
       "ChatGPT 返回了无法识别的设备码。", 502},
      {"interval text no number", CodexStub::DeviceCodeAnswer("d", "u", R"("soon")"), "device_code_invalid",
       "ChatGPT 返回了无法识别的设备码。", 502},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    ManagerOptions o = Fast();
    if (!c.answer) o.Endpoints.AuthURL = "http://127.0.0.1:9";
    auto m = Make(o);
    if (c.answer) stub_->Enqueue(std::string(kUserCodeRoute), *c.answer);
    auto login = m->StartLogin({}, "device_code");
    ASSERT_FALSE(login);
    EXPECT_EQ(Code(login.error()), c.code);
    EXPECT_EQ(login.error().Text(), c.message);
    EXPECT_EQ(StatusOf(login.error()), c.status);
  }
  EXPECT_EQ(stub_->Count(kDevicePollRoute), 0u);
}

TEST_F(DeviceLoginTest, PollOutcomes) {
  struct Case {
    std::string name;
    StubAnswer poll;
    std::optional<StubAnswer> token;
    bool fail_save;
    std::string state, error;
  };
  const std::vector<Case> cases = {
      {"refused without slow_down", StubAnswer::Body(400, R"({"error":"expired_token"})"), std::nullopt,
       false, "failed", "ChatGPT 设备码登录失败，请重试。"},
      {"unusable success", StubAnswer::Body(200, R"({"authorization_code":"c"})"), std::nullopt, false,
       "failed", "ChatGPT 返回了无法识别的登录结果。"},
      {"exchange refused", Approved(), StubAnswer::Body(401, "{}"), false, "failed",
       "ChatGPT 登录没有完成，请重试。"},
      {"save refused", Approved(), CodexStub::TokenAnswer(CodexStub::AccessToken("a"), "r"), true, "failed",
       "ChatGPT 登录凭证保存失败。"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    store_->fail_save = c.fail_save;
    auto m = Make(Fast());
    stub_->Enqueue(std::string(kUserCodeRoute), CodexStub::DeviceCodeAnswer("d", "u", "0.01"));
    stub_->Enqueue(std::string(kDevicePollRoute), c.poll);
    if (c.token) stub_->Enqueue(std::string(kTokenRoute), *c.token);
    auto login = m->StartLogin({}, "device_code");
    ASSERT_TRUE(login) << login.error().Text();
    const LoginSession r = WaitSettled(*m, login->ID);
    EXPECT_EQ(r.State, c.state);
    EXPECT_EQ(r.Error, c.error);
    EXPECT_FALSE(r.CompletedAt.IsZero());
    EXPECT_EQ(StoredSecret(), "");
  }
}

TEST_F(DeviceLoginTest, SlowDownLengthensThePollingAndPollingGoesOn) {
  auto m = Make(Fast());
  stub_->Enqueue(std::string(kUserCodeRoute), CodexStub::DeviceCodeAnswer("d", "u", "0.01"));
  stub_->Enqueue(std::string(kDevicePollRoute), StubAnswer::Body(400, R"({"error":"slow_down"})"));
  stub_->Enqueue(std::string(kDevicePollRoute), StubAnswer::Body(429, "please slow_down"));
  stub_->Enqueue(std::string(kDevicePollRoute), Approved());
  stub_->Enqueue(std::string(kTokenRoute), CodexStub::TokenAnswer(CodexStub::AccessToken("acct"), "r"));
  auto login = m->StartLogin({}, "device_code");
  ASSERT_TRUE(login);
  EXPECT_EQ(WaitSettled(*m, login->ID).State, "completed");
  EXPECT_EQ(stub_->Count(kDevicePollRoute), 3u);
}

TEST_F(DeviceLoginTest, ATransportFailureWhilePollingIsNotFatal) {
  ManagerOptions o = Fast();
  o.OutboundRequestTimeout = 200ms;
  auto m = Make(o);
  stub_->Enqueue(std::string(kUserCodeRoute), CodexStub::DeviceCodeAnswer("d", "u", "0.01"));
  stub_->Enqueue(std::string(kDevicePollRoute), StubAnswer::StallBeforeHeaders());
  stub_->Enqueue(std::string(kDevicePollRoute), Approved());
  stub_->Enqueue(std::string(kTokenRoute), CodexStub::TokenAnswer(CodexStub::AccessToken("acct"), "r"));
  auto login = m->StartLogin({}, "device_code");
  ASSERT_TRUE(login);
  ASSERT_TRUE(stub_->WaitForCount(kDevicePollRoute, 1));
  clock_.Advance(o.OutboundRequestTimeout);  // the stalled poll's deadline
  EXPECT_EQ(WaitSettled(*m, login->ID).State, "completed");
}

TEST_F(DeviceLoginTest, UnapprovedWithinTheSignInsLifeTimesOut) {
  ManagerOptions o = Fast();
  auto m = Make(o);
  stub_->Enqueue(std::string(kUserCodeRoute), CodexStub::DeviceCodeAnswer("d", "u", "0.02"));
  stub_->SetDefault(std::string(kDevicePollRoute), StubAnswer::Body(403, "{}"));
  auto login = m->StartLogin({}, "device_code");
  ASSERT_TRUE(login);
  ASSERT_TRUE(clock_.WaitForWaiters(1)) << "polled once, waiting to poll again";
  clock_.Advance(o.LoginTTL);
  const LoginSession r = WaitSettled(*m, login->ID);
  EXPECT_EQ(r.State, "failed");
  EXPECT_EQ(r.Error, "ChatGPT 设备码登录已超时，请重试。");
  EXPECT_GE(stub_->Count(kDevicePollRoute), 1u);
}

TEST_F(DeviceLoginTest, SeveralDeviceSignInsRunSideBySide) {
  auto m = Make(Fast());
  stub_->Enqueue(std::string(kUserCodeRoute), CodexStub::DeviceCodeAnswer("d1", "U1", "0.01"));
  stub_->Enqueue(std::string(kUserCodeRoute), CodexStub::DeviceCodeAnswer("d2", "U2", "0.01"));
  stub_->SetDefault(std::string(kDevicePollRoute), StubAnswer::Body(404, "{}"));
  auto a = m->StartLogin({}, "device_code");
  auto b = m->StartLogin({}, "device_code");
  ASSERT_TRUE(a);
  ASSERT_TRUE(b);
  EXPECT_NE(a->ID, b->ID);
  EXPECT_EQ(m->LoginStatus("  " + b->ID + "\n")->UserCode, "U2");  // IDs are trimmed
  // The destructor ends both polls.
}

}  // namespace
}  // namespace velmar::openaicodex::testing

// The browser sign-in against the loopback stub, with the test playing the system browser.
#include <future>

#include "internal/httpserver/server.h"
#include "internal/httpserver/url.h"
#include "internal/openaicodex/manager_test_util.h"

namespace velmar::openaicodex::testing {
namespace {

int PortOf(std::string_view authorization_url) {
  const std::string redirect = CodexStub::QueryParam(authorization_url, "redirect_uri");
  const size_t colon = redirect.rfind(':');
  return std::stoi(redirect.substr(colon + 1));
}

// True when 127.0.0.1:port can be bound now.
bool Bindable(int port) {
  // Listen alone decides the answer. Serve is not called, so the empty handler is never run.
  httpserver::Server probe([](httpserver::Request&, httpserver::ResponseWriter&) {});
  return probe.Listen("127.0.0.1", std::to_string(port)).has_value();
}

// True once 127.0.0.1:port can be bound again (the sign-in let it go).
bool PortFree(int port) { return testsupport::EventuallyTrue([port] { return Bindable(port); }); }

// A port that was free a moment ago.
int FreePort() {
  httpserver::Server probe([](httpserver::Request&, httpserver::ResponseWriter&) {});
  auto addr = probe.Listen("127.0.0.1", "0");
  EXPECT_TRUE(addr);
  return std::stoi(addr->substr(addr->rfind(':') + 1));
}

class BrowserLoginTest : public ManagerTest {};

// Walks the whole successful path: the pending record, the authorization address, the callback,
// the code exchange, the stored credential and the freed port.
TEST_F(BrowserLoginTest, SignsInAndKeepsTheCredentialInTheCredentialStoreOnly) {
  auto m = Make();
  auto login = m->StartLogin(base::Context::Background(), "browser");
  ASSERT_TRUE(login) << login.error().Text();
  EXPECT_EQ(login->Method, "browser");
  EXPECT_EQ(login->State, "pending");
  // The ID is 12 random bytes written as hex, two characters a byte.
  EXPECT_EQ(login->ID.size(), 24u);
  EXPECT_TRUE(login->VerificationURL.empty());
  EXPECT_TRUE(login->CompletedAt.IsZero());
  const std::string& url = login->AuthorizationURL;
  EXPECT_TRUE(url.starts_with(stub_->AuthURL() + "/oauth/authorize?client_id=" + std::string(kClientID)))
      << url;
  const std::string state = CodexStub::QueryParam(url, "state");
  // 16 random bytes as hex make 32 characters.
  EXPECT_EQ(state.size(), 32u);
  EXPECT_EQ(state.find_first_not_of("0123456789abcdef"), std::string::npos);
  EXPECT_EQ(CodexStub::QueryParam(url, "code_challenge_method"), "S256");
  // The port is read from the address, since the listener puts the port it really bound into
  // redirect_uri.
  const int port = PortOf(url);
  EXPECT_EQ(CodexStub::QueryParam(url, "redirect_uri"),
            "http://localhost:" + std::to_string(port) + "/auth/callback");

  const std::string access = CodexStub::AccessToken("acct-browser-0001", "b");
  // Must be queued before the browser plays: the exchange runs inside the callback request, before
  // the page is answered.
  stub_->Enqueue(std::string(kTokenRoute), CodexStub::TokenAnswer(access, "rt-browser", 3600));
  // The code arrives with a space on both sides, which the handler trims before the exchange. The
  // {state} mark stands for the state of this address; any other value would end in the 400 page.
  auto page = CodexStub::PlayBrowser(url, "code=%20auth-code-1%20&state={state}");
  ASSERT_TRUE(page) << page.error().Text();
  EXPECT_EQ(page->status, 200);
  EXPECT_EQ(page->Header("Content-Type"), "text/html; charset=utf-8");
  EXPECT_EQ(page->Header("Cache-Control"), "no-store");
  EXPECT_NE(page->body.find("ChatGPT 登录完成，可以关闭这个页面。"), std::string::npos);
  EXPECT_NE(page->body.find("lang=\"zh-CN\""), std::string::npos);

  const LoginSession done = WaitSettled(*m, login->ID);
  EXPECT_EQ(done.State, "completed");
  EXPECT_TRUE(done.Error.empty());
  EXPECT_FALSE(done.CompletedAt.IsZero());

  // The code exchange: the trimmed code, the verifier of the challenge sent, the same redirect.
  auto token_requests = stub_->Requests(kTokenRoute);
  ASSERT_EQ(token_requests.size(), 1u);
  std::map<std::string, std::string> form;
  for (auto& [k, v] : httpserver::ParseQuery(token_requests[0].body)) form[k] = v;
  EXPECT_EQ(form["grant_type"], "authorization_code");
  EXPECT_EQ(form["code"], "auth-code-1");
  EXPECT_EQ(form["client_id"], kClientID);
  EXPECT_EQ(form["redirect_uri"], CodexStub::QueryParam(url, "redirect_uri"));
  // Hashing the verifier that was sent must give the challenge in the address, which shows that
  // both come from the same PKCE pair.
  EXPECT_EQ(PKCEChallenge(form["code_verifier"]), CodexStub::QueryParam(url, "code_challenge"));

  // The credential is the one entry of the credential store.
  auto entries = keyring_->Entries();
  ASSERT_EQ(entries.size(), 1u);
  EXPECT_EQ(entries.begin()->first, std::make_pair(std::string("velmar-go"), std::string("openai-codex")));
  EXPECT_NE(entries.begin()->second.find(access), std::string::npos);
  const Status st = m->Status({});
  EXPECT_TRUE(st.Authenticated);
  // The hint keeps the first and last four characters of "acct-browser-0001".
  EXPECT_EQ(st.AccountIDHint, "acct…0001");
  // Nothing of it in the record the settings screen reads.
  EXPECT_EQ(base::ToJsonText(done).find(access), std::string::npos);
  EXPECT_EQ(base::ToJsonText(done).find("rt-browser"), std::string::npos);

  // The page is sent before the background task closes the listener, so the port may still be
  // bound for a moment. That is why this polls instead of trying once.
  EXPECT_TRUE(PortFree(port));
}

// Drives the callback handler into its failing outcomes and checks for each the page, the record,
// the store and the port.
TEST_F(BrowserLoginTest, EveryCallbackEndsTheSignIn) {
  struct Case {
    std::string name, query;
    std::optional<StubAnswer> token;  // the token endpoint's answer, when the exchange is reached
    // Matters only when the exchange has succeeded, because saving is the last step.
    bool fail_save;
    int page_status;
    std::string page_text, record_error;
  };
  // The rows follow the handler's order: state, code, exchange, save. A row for a later step has
  // to pass the earlier ones. Only the first state value is compared, so "state=bad&state={state}"
  // fails although the second one matches, and "%20%20" is trimmed to nothing and counts as no
  // code.
  const std::vector<Case> cases = {
      {"wrong state", "code=c&state=0000", std::nullopt, false, 400, "登录校验失败，请回到 Orlavanta 重试。",
       "ChatGPT 登录校验失败，请重试。"},
      {"no state", "code=c", std::nullopt, false, 400, "登录校验失败，请回到 Orlavanta 重试。",
       "ChatGPT 登录校验失败，请重试。"},
      {"second state value does not count", "state=bad&state={state}&code=c", std::nullopt, false, 400,
       "登录校验失败，请回到 Orlavanta 重试。", "ChatGPT 登录校验失败，请重试。"},
      {"declined: error and no code", "state={state}&error=access_denied", std::nullopt, false, 400,
       "没有收到授权码，请回到 Orlavanta 重试。", "ChatGPT 没有返回授权码，请重试。"},
      {"blank code", "state={state}&code=%20%20", std::nullopt, false, 400,
       "没有收到授权码，请回到 Orlavanta 重试。", "ChatGPT 没有返回授权码，请重试。"},
      {"exchange refused", "state={state}&code=c", StubAnswer::Body(400, R"({"error":"invalid_grant"})"),
       false, 502, "登录没有完成，请回到 Orlavanta 重试。", "ChatGPT 登录没有完成，请重试。"},
      {"save refused", "state={state}&code=c", CodexStub::TokenAnswer(CodexStub::AccessToken("acct"), "r"),
       true, 500, "登录凭证保存失败，请回到 Orlavanta 重试。", "ChatGPT 登录凭证保存失败。"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Set on every pass, because the store belongs to the fixture and is shared by all rows.
    store_->fail_save = c.fail_save;
    auto m = Make();
    auto login = m->StartLogin({}, "browser");
    ASSERT_TRUE(login) << login.error().Text();
    // Rows without a token answer stop before the exchange, so nothing is queued for them.
    if (c.token) stub_->Enqueue(std::string(kTokenRoute), *c.token);
    auto page = CodexStub::PlayBrowser(login->AuthorizationURL, c.query);
    ASSERT_TRUE(page) << page.error().Text();
    EXPECT_EQ(page->status, c.page_status);
    EXPECT_NE(page->body.find(c.page_text), std::string::npos) << page->body;
    const LoginSession r = WaitSettled(*m, login->ID);
    EXPECT_EQ(r.State, "failed");
    EXPECT_EQ(r.Error, c.record_error);
    // Holds for the last row too, where the exchange gave a credential but saving it failed.
    EXPECT_EQ(StoredSecret(), "");
    EXPECT_TRUE(PortFree(PortOf(login->AuthorizationURL)));
  }
}

// The handler answers a foreign path before it counts the request or cancels the sign-in. A
// browser asking for its icon therefore neither settles the record nor closes the listener, and
// the real callback still works afterwards.
TEST_F(BrowserLoginTest, OtherPathsAnswer404AndLeaveTheSignInWaiting) {
  auto m = Make();
  auto login = m->StartLogin({}, "browser");
  ASSERT_TRUE(login);
  auto favicon = testsupport::Fetch("127.0.0.1:" + std::to_string(PortOf(login->AuthorizationURL)), "GET",
                                    "/favicon.ico");
  ASSERT_TRUE(favicon);
  EXPECT_EQ(favicon->status, 404);
  EXPECT_EQ(m->LoginStatus(login->ID)->State, "pending");
  stub_->Enqueue(std::string(kTokenRoute), CodexStub::TokenAnswer(CodexStub::AccessToken("acct"), "r"));
  ASSERT_TRUE(CodexStub::PlayBrowser(login->AuthorizationURL, "state={state}&code=c"));
  EXPECT_EQ(WaitSettled(*m, login->ID).State, "completed");
}

// The loopback port is what limits browser sign-ins to one: the second fails when it tries to
// listen.
TEST_F(BrowserLoginTest, OneBrowserSignInAtATimeWhileDeviceCodeStillWorks) {
  ManagerOptions o = Options();
  // A fixed port makes both sign-ins compete for the same one.
  o.CallbackPort = FreePort();
  auto m = Make(o);
  auto first = m->StartLogin({}, "browser");
  ASSERT_TRUE(first) << first.error().Text();
  auto second = m->StartLogin({}, "browser");
  ASSERT_FALSE(second);
  EXPECT_EQ(Code(second.error()), "callback_port_busy");
  EXPECT_EQ(StatusOf(second.error()), 409);
  // The text is a constant that takes no port, so it reads 1455 whatever port the options name.
  EXPECT_EQ(second.error().Text(), "登录回调端口 1455 正在被占用，请改用设备码登录。");
  // The listener's own error stays attached as the cause.
  ASSERT_TRUE(second.error().Cause());
  EXPECT_TRUE(second.error().Cause()->Text().starts_with("listen tcp")) << second.error().Cause()->Text();

  stub_->Enqueue(std::string(kUserCodeRoute), CodexStub::DeviceCodeAnswer("dev-1", "WXYZ-1234", "60"));
  // A default answer instead of a queued one, as the number of polls is not fixed.
  stub_->SetDefault(std::string(kDevicePollRoute), StubAnswer::Body(403, "{}"));
  auto device = m->StartLogin({}, "device_code");
  ASSERT_TRUE(device) << device.error().Text();
  EXPECT_EQ(device->State, "pending");

  // Once the first has its callback, the port serves a new browser sign-in.
  ASSERT_TRUE(CodexStub::PlayBrowser(first->AuthorizationURL, "state=wrong&code=c"));
  // The listener closes in the background after the page is sent. Starting the third sign-in
  // without this wait could still find the port busy.
  ASSERT_TRUE(PortFree(o.CallbackPort));
  auto third = m->StartLogin({}, "browser");
  EXPECT_TRUE(third) << third.error().Text();
}

// The port is held by a server outside the Manager for the whole test, and the error is the same
// as for a second sign-in.
TEST_F(BrowserLoginTest, APortTakenByAnotherProgram) {
  auto other = testsupport::LoopbackServer::Start([](httpserver::Request&, httpserver::ResponseWriter&) {});
  ASSERT_TRUE(other);
  ManagerOptions o = Options();
  o.CallbackPort = std::stoi((*other)->Addr().substr((*other)->Addr().rfind(':') + 1));
  auto login = Make(o)->StartLogin({}, "browser");
  ASSERT_FALSE(login);
  EXPECT_EQ(Code(login.error()), "callback_port_busy");
}

// No callback means that the record is still pending when the sign-in's context ends; the closing
// task then fails it with the time-out text.
TEST_F(BrowserLoginTest, WithoutACallbackTheSignInTimesOutAndFreesThePort) {
  ManagerOptions o = Options();
  auto m = Make(o);
  auto login = m->StartLogin({}, "browser");
  ASSERT_TRUE(login);
  // The test clock jumps over the whole lifetime, so nothing waits in real time.
  clock_.Advance(o.LoginTTL);
  const LoginSession r = WaitSettled(*m, login->ID);
  EXPECT_EQ(r.State, "failed");
  EXPECT_EQ(r.Error, "ChatGPT 登录已超时，请重新发起登录。");
  EXPECT_TRUE(PortFree(PortOf(login->AuthorizationURL)));
}

// The sign-in must go on after the call that started it has ended, because the user comes back
// from the browser much later.
TEST_F(BrowserLoginTest, TheSignInOutlivesTheCallersContext) {
  auto m = Make();
  auto [ctx, cancel] = base::WithCancel(base::Context::Background());
  auto login = m->StartLogin(ctx, "browser");
  // Cancelled before anything else happens, so the callback and the exchange both run with the
  // caller's context already ended.
  cancel();
  ASSERT_TRUE(login);
  stub_->Enqueue(std::string(kTokenRoute), CodexStub::TokenAnswer(CodexStub::AccessToken("acct"), "r"));
  auto page = CodexStub::PlayBrowser(login->AuthorizationURL, "state={state}&code=c");
  ASSERT_TRUE(page);
  EXPECT_EQ(page->status, 200);
  EXPECT_EQ(WaitSettled(*m, login->ID).State, "completed");
}

// Signing out drops the login record but leaves the listener running. The late callback still
// exchanges its code and saves the credential, while settling the record finds no record to bring
// back.
TEST_F(BrowserLoginTest, ASignInThatCompletesAfterASignOutStillStoresItsCredential) {
  auto m = Make();
  auto login = m->StartLogin({}, "browser");
  ASSERT_TRUE(login);
  ASSERT_TRUE(m->Logout({}));
  EXPECT_FALSE(m->LoginStatus(login->ID));
  stub_->Enqueue(std::string(kTokenRoute), CodexStub::TokenAnswer(CodexStub::AccessToken("acct-after"), "r"));
  auto page = CodexStub::PlayBrowser(login->AuthorizationURL, "state={state}&code=c");
  ASSERT_TRUE(page);
  EXPECT_EQ(page->status, 200);
  EXPECT_TRUE(m->Status({}).Authenticated);
  EXPECT_FALSE(m->LoginStatus(login->ID));
}

// The tasks of the sign-in use the Manager, so its destruction has to end them first.
TEST_F(BrowserLoginTest, DestroyingTheManagerEndsAWaitingSignIn) {
  auto m = Make();
  auto login = m->StartLogin({}, "browser");
  ASSERT_TRUE(login);
  m.reset();
  // Tried once without polling: the port must be free by the time the destructor returns.
  EXPECT_TRUE(Bindable(PortOf(login->AuthorizationURL)));
}

TEST_F(BrowserLoginTest, RandomSourceFailures) {
  for (int failing_call : {1, 2}) {
    ManagerOptions o = Options();
    // Shared through a pointer because std::function copies its target, and the copies have to
    // advance one counter.
    auto calls = std::make_shared<std::atomic<int>>(0);
    o.Random = [calls, failing_call](void* out, size_t n) -> base::Status {
      // The PKCE pair draws first and the state second. Failing call 1 therefore gives pkce_failed
      // and failing call 2 gives state_failed, with the same text for the user.
      if (++*calls == failing_call) return base::Fail("no entropy");
      return SystemRandom()(out, n);
    };
    auto login = Make(o)->StartLogin({}, "browser");
    ASSERT_FALSE(login);
    EXPECT_EQ(Code(login.error()), failing_call == 1 ? "pkce_failed" : "state_failed");
    EXPECT_EQ(login.error().Text(), "创建 ChatGPT 登录请求失败。");
    EXPECT_EQ(StatusOf(login.error()), 500);
  }
}

TEST_F(BrowserLoginTest, MethodsAreComparedExactly) {
  auto m = Make();
  // Near misses of the two valid names: added spaces, another case, a dash for the underscore, and
  // nothing at all. None of them is trimmed or folded into a valid name.
  for (std::string_view method : {" browser", "", "Browser", "device-code", "device_code "}) {
    auto login = m->StartLogin({}, method);
    ASSERT_FALSE(login) << method;
    EXPECT_EQ(Code(login.error()), "invalid_login_method");
    EXPECT_EQ(StatusOf(login.error()), 400);
    EXPECT_EQ(login.error().Text(), "不支持的 ChatGPT 登录方式。");
  }
  // An unknown ID gives a failure, not an empty record.
  EXPECT_FALSE(m->LoginStatus("nope"));
}

}  // namespace
}  // namespace velmar::openaicodex::testing

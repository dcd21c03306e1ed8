// The credential: refresh before expiry, one shared refresh, token errors, status and sign-out.
#include <future>

#include "internal/httpserver/url.h"
#include "internal/openaicodex/manager_test_util.h"

namespace velmar::openaicodex::testing {
namespace {

class CredentialTest : public ManagerTest {};

std::map<std::string, std::string> Form(std::string_view body) {
  std::map<std::string, std::string> out;
  for (auto& [k, v] : httpserver::ParseQuery(body)) out[k] = v;
  return out;
}

TEST_F(CredentialTest, RefreshIsDueWithinFiveMinutesOrWhenForced) {
  struct Case {
    std::string name;
    base::Duration expires_in;
    bool force;
    bool refreshed;
  };
  const std::vector<Case> cases = {
      {"exactly five minutes left", 5min, false, true},
      {"five minutes and a second left", 5min + 1s, false, false},
      {"already expired", -1h, false, true},
      {"fresh but forced", 10h, true, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto m = Make();
    const Credential seeded = Seed(c.expires_in);
    const std::string fresh_access = CodexStub::AccessToken("acct-new", c.name);
    // Only a refresh finds an answer; an unexpected one would be refused with 404.
    if (c.refreshed)
      stub_->Enqueue(std::string(kTokenRoute), CodexStub::TokenAnswer(fresh_access, "rt-new", 7200));
    const size_t before = stub_->Count(kTokenRoute);
    auto got = m->Credential(base::Context::Background(), c.force);
    ASSERT_TRUE(got) << got.error().Text();
    EXPECT_EQ(stub_->Count(kTokenRoute) - before, c.refreshed ? 1u : 0u);
    if (!c.refreshed) {
      EXPECT_EQ(*got, seeded);
      continue;
    }
    EXPECT_EQ(got->AccessToken, fresh_access);
    EXPECT_EQ(got->RefreshToken, "rt-new");  // each refresh replaces the credential whole
    EXPECT_EQ(got->AccountID, "acct-new");
    EXPECT_EQ(got->ExpiresAt.FormatRFC3339Nano(), "2026-01-01T02:00:00Z");
    EXPECT_EQ(Stored(), *got);
    const auto form = Form(stub_->Requests(kTokenRoute).back().body);
    EXPECT_EQ(form, (std::map<std::string, std::string>{{"client_id", std::string(kClientID)},
                                                        {"grant_type", "refresh_token"},
                                                        {"refresh_token", "rt-old"}}));
    EXPECT_EQ(stub_->Requests(kTokenRoute).back().Header("Content-Type"),
              "application/x-www-form-urlencoded");
  }
}

TEST_F(CredentialTest, ZeroExpiryIsRefreshedAtFirstUse) {
  auto m = Make();
  ASSERT_TRUE(keyring_store_->Save({}, {.AccessToken = "a", .RefreshToken = "r"}));
  stub_->Enqueue(std::string(kTokenRoute), CodexStub::TokenAnswer(CodexStub::AccessToken("acct"), "r2"));
  auto got = m->Credential({}, false);
  ASSERT_TRUE(got) << got.error().Text();
  EXPECT_EQ(got->RefreshToken, "r2");
}

TEST_F(CredentialTest, ConcurrentCallersShareOneRefresh) {
  auto m = Make();
  Seed(1min);
  const std::string fresh = CodexStub::AccessToken("acct-shared", "once");
  // Slow enough that every caller is queued behind the one refresh.
  StubAnswer answer = CodexStub::TokenAnswer(fresh, "rt-shared");
  answer.steps.insert(answer.steps.begin(), StubAnswer::Step{StubAnswer::Step::Kind::kPause, "", 300ms});
  stub_->Enqueue(std::string(kTokenRoute), answer);
  std::vector<std::future<base::Result<Credential>>> calls;
  for (int i = 0; i < 8; ++i) {
    calls.push_back(
        std::async(std::launch::async, [&] { return m->Credential(base::Context::Background(), false); }));
  }
  for (auto& f : calls) {
    auto got = f.get();
    ASSERT_TRUE(got) << got.error().Text();
    EXPECT_EQ(got->AccessToken, fresh);
  }
  EXPECT_EQ(stub_->Count(kTokenRoute), 1u);
}

TEST_F(CredentialTest, TokenFailures) {
  struct Case {
    std::string name;
    std::optional<StubAnswer> answer;  // nullopt: the sign-in service is unreachable
    std::string code;
    int status;
  };
  const std::vector<Case> cases = {
      {"refused", StubAnswer::Body(400, R"({"error":"invalid_grant"})"), "token_rejected", 400},
      {"refused 401", StubAnswer::Body(401, "{}"), "token_rejected", 401},
      {"server error", StubAnswer::Body(503, "down"), "token_rejected", 503},
      {"not JSON", StubAnswer::Body(200, "<html>"), "token_invalid", 502},
      {"no lifetime", StubAnswer::Body(200, R"({"access_token":"a.b.c","refresh_token":"r","expires_in":0})"),
       "token_invalid", 502},
      {"access token no JWT", CodexStub::TokenAnswer("opaque-token", "r"), "account_missing", 502},
      {"JWT without account", CodexStub::TokenAnswer("e30.e30.c2ln", "r"), "account_missing", 502},
      {"unreachable", std::nullopt, "token_request_failed", 502},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    ManagerOptions o = Options();
    if (!c.answer) o.Endpoints.AuthURL = "http://127.0.0.1:9";
    auto m = Make(o);
    const Credential seeded = Seed(-1s, "", "rt-secret-value");
    if (c.answer) stub_->Enqueue(std::string(kTokenRoute), *c.answer);
    auto got = m->Credential({}, false);
    ASSERT_FALSE(got);
    EXPECT_EQ(Code(got.error()), c.code);
    EXPECT_EQ(StatusOf(got.error()), c.status);
    // A failed refresh leaves the stored credential as it was.
    EXPECT_EQ(Stored(), seeded);
    // Nothing of the tokens reaches an error text.
    const std::string chain = ChainText(got.error());
    EXPECT_EQ(chain.find("rt-secret-value"), std::string::npos) << chain;
    EXPECT_EQ(chain.find(seeded.AccessToken), std::string::npos) << chain;
    EXPECT_EQ(chain.find("opaque-token"), std::string::npos) << chain;
  }
}

TEST_F(CredentialTest, AFailedRefreshIsTriedAgainAtTheNextUse) {
  auto m = Make();
  Seed(-1s);
  stub_->Enqueue(std::string(kTokenRoute), StubAnswer::Body(500, "busy"));
  EXPECT_FALSE(m->Credential({}, false));
  stub_->Enqueue(std::string(kTokenRoute), CodexStub::TokenAnswer(CodexStub::AccessToken("acct"), "rt-2"));
  auto got = m->Credential({}, false);
  ASSERT_TRUE(got) << got.error().Text();
  EXPECT_EQ(stub_->Count(kTokenRoute), 2u);
}

TEST_F(CredentialTest, AStalledTokenEndpointDoesNotHoldEveryCaller) {
  ManagerOptions o = Options();
  o.OutboundRequestTimeout = 300ms;
  auto m = Make(o);
  Seed(-1s);
  stub_->Enqueue(std::string(kTokenRoute), StubAnswer::StallBeforeHeaders());
  // The refresh gives up at its own deadline although its caller would wait for ever.
  auto first =
      std::async(std::launch::async, [&] { return m->Credential(base::Context::Background(), false); });
  ASSERT_TRUE(stub_->WaitForCount(kTokenRoute, 1));
  // A caller queued behind it leaves when its own context ends.
  auto [short_ctx, cancel] = base::WithTimeout(base::Context::Background(), 50ms, clock_);
  auto queued = std::async(std::launch::async, [&m, ctx = short_ctx] { return m->Credential(ctx, false); });
  clock_.Advance(50ms);
  auto left = queued.get();
  cancel();
  ASSERT_FALSE(left);
  EXPECT_TRUE(left.error().Is(base::kDeadlineExceeded)) << left.error().Text();
  EXPECT_EQ(first.wait_for(0s), std::future_status::timeout) << "the refresh waits for its own deadline";

  clock_.Advance(o.OutboundRequestTimeout - 50ms);
  auto stalled = first.get();
  ASSERT_FALSE(stalled);
  EXPECT_EQ(Code(stalled.error()), "token_request_failed");
  EXPECT_TRUE(stalled.error().Is(base::kDeadlineExceeded)) << ChainText(stalled.error());
  // The lock is free again: the next use refreshes.
  stub_->Enqueue(std::string(kTokenRoute), CodexStub::TokenAnswer(CodexStub::AccessToken("acct"), "rt-3"));
  EXPECT_TRUE(m->Credential(base::Context::Background(), false));
}

TEST_F(CredentialTest, ARefreshThatCannotBeSavedIsReported) {
  auto m = Make();
  const Credential seeded = Seed(-1s);
  store_->fail_save = true;
  stub_->Enqueue(std::string(kTokenRoute), CodexStub::TokenAnswer(CodexStub::AccessToken("acct"), "r2"));
  auto got = m->Credential({}, false);
  ASSERT_FALSE(got);
  EXPECT_EQ(Code(got.error()), "credential_store_failed");
  EXPECT_EQ(got.error().Text(), "保存 ChatGPT 登录状态失败。");
  EXPECT_EQ(StatusOf(got.error()), 500);
  EXPECT_EQ(Stored(), seeded);
}

TEST_F(CredentialTest, StatusCases) {
  struct Case {
    std::string name;
    std::optional<std::string> secret;  // the stored entry; nullopt: none
    bool authenticated;
    std::string hint, error;
  };
  const std::string valid =
      R"({"accessToken":"a","refreshToken":"r","expiresAt":"2030-01-01T00:00:00Z","accountId":"acct-12345678"})";
  const std::vector<Case> cases = {
      {"nobody signed in", std::nullopt, false, "", ""},
      {"empty refresh token",
       R"({"accessToken":"a","refreshToken":"","expiresAt":"2030-01-01T00:00:00Z","accountId":"x"})", false,
       "", ""},
      {"unreadable entry", "not a credential", false, "", "ChatGPT 登录已失效，请重新登录。"},
      {"signed in", valid, true, "acct…5678", ""},
  };
  auto m = Make();
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    ASSERT_TRUE(keyring_->Delete({}, "velmar-go", "openai-codex"));
    if (c.secret) {
      ASSERT_TRUE(keyring_->Set({}, "velmar-go", "openai-codex", *c.secret));
    }
    const Status st = m->Status({});
    EXPECT_TRUE(st.Available);
    EXPECT_EQ(st.Authenticated, c.authenticated);
    EXPECT_EQ(st.AccountIDHint, c.hint);
    EXPECT_EQ(st.Error, c.error);
  }
}

TEST_F(CredentialTest, WithoutAStoreNothingIsAvailable) {
  ManagerOptions o = Options();
  o.Store = nullptr;
  auto m = Make(o);
  EXPECT_EQ(base::ToJsonText(m->Status({})),
            R"({"available":false,"authenticated":false,"rateLimits":{"updatedAt":"0001-01-01T00:00:00Z"}})");
  auto cred = m->Credential({}, false);
  ASSERT_FALSE(cred);
  EXPECT_TRUE(cred.error().Is(ErrCodexCredentialNotFound));
  auto login = m->StartLogin({}, "browser");
  ASSERT_FALSE(login);
  EXPECT_EQ(Code(login.error()), "auth_unavailable");
  EXPECT_EQ(StatusOf(login.error()), 503);
  EXPECT_TRUE(m->Logout({}));
}

TEST_F(CredentialTest, LogoutDeletesForgetsAndClears) {
  auto m = Make();
  Seed(10h);
  // Usage windows arrive with a model list.
  stub_->Enqueue(std::string(kModelsRoute),
                 StubAnswer::Body(200, R"({"models":[{"slug":"gpt-5.4","supported_in_api":true}]})")
                     .Header("x-codex-primary-used-percent", "12"));
  ASSERT_FALSE(m->Models({}).Error);
  ASSERT_TRUE(m->RateLimits().Primary);
  stub_->Enqueue(std::string(kUserCodeRoute), CodexStub::DeviceCodeAnswer("dev", "CODE-1", "60"));
  stub_->SetDefault(std::string(kDevicePollRoute), StubAnswer::Body(403, "{}"));
  auto login = m->StartLogin({}, "device_code");
  ASSERT_TRUE(login) << login.error().Text();

  store_->fail_delete = true;
  auto failed = m->Logout({});
  ASSERT_FALSE(failed);
  EXPECT_EQ(Code(failed.error()), "logout_failed");
  EXPECT_EQ(failed.error().Text(), "退出 ChatGPT 登录失败，请稍后重试。");
  EXPECT_TRUE(m->LoginStatus(login->ID));  // nothing else changed
  EXPECT_TRUE(m->RateLimits().Primary);

  store_->fail_delete = false;
  ASSERT_TRUE(m->Logout({}));
  EXPECT_EQ(StoredSecret(), "");
  EXPECT_FALSE(m->LoginStatus(login->ID));
  EXPECT_EQ(m->RateLimits(), RateLimits{});
  const Status st = m->Status({});
  EXPECT_FALSE(st.Authenticated);
  EXPECT_EQ(base::ToJsonText(st.RateLimits), R"({"updatedAt":"0001-01-01T00:00:00Z"})");
  EXPECT_TRUE(m->Logout({}));  // nothing stored: still fine
}

TEST_F(CredentialTest, LogoutWaitsForARefreshUnderWaySoItIsNotSavedAgain) {
  auto m = Make();
  Seed(-1s);
  StubAnswer slow = CodexStub::TokenAnswer(CodexStub::AccessToken("acct"), "rt-late");
  slow.steps.insert(slow.steps.begin(), StubAnswer::Step{StubAnswer::Step::Kind::kPause, "", 200ms});
  stub_->Enqueue(std::string(kTokenRoute), slow);
  auto refresh = std::async(std::launch::async, [&] { return m->Credential({}, false); });
  ASSERT_TRUE(stub_->WaitForCount(kTokenRoute, 1));
  ASSERT_TRUE(m->Logout({}));
  EXPECT_TRUE(refresh.get());
  EXPECT_EQ(StoredSecret(), "");  // the sign-out came last
}

TEST_F(CredentialTest, BackendHeaders) {
  const Credential c{.AccessToken = "tok", .AccountID = "acct-1"};
  struct Case {
    std::string version, agent;
  };
  for (const Case& v : std::vector<Case>{{" 1.5.0 ", "pi/velmar-go-1.5.0"}, {"", "pi/velmar-go-dev"}}) {
    ManagerOptions o = Options();
    o.ClientVersion = v.version;
    auto m = Make(o);
    httpclient::Request r;
    r.headers = {{"authorization", "Bearer old"}, {"Accept", "text/event-stream"}, {"user-agent", "curl"}};
    m->ApplyHeaders(r, c);
    EXPECT_EQ(r.headers, (httpclient::HeaderList{{"Accept", "text/event-stream"},
                                                 {"Authorization", "Bearer tok"},
                                                 {"chatgpt-account-id", "acct-1"},
                                                 {"originator", "pi"},
                                                 {"User-Agent", v.agent}}));
  }
}

}  // namespace
}  // namespace velmar::openaicodex::testing

// The chairman's cloud account and the "/api/social/" family on the running velmar, with
// StubServers playing the cloud (and a second cloud on another port): sign-in with the tokens kept
// in the credential store (read back with secret-tool inside keyring_session.sh's keyring, else
// from the 0600 fallback file) and in no file, answer or log line; the company claim of a bound
// node; the forwarding table; the cloud's answers passed on; the refresh on 401; sign-out.
#include <gtest/gtest.h>

#include <array>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <memory>
#include <sstream>

#include "internal/base/base64.h"
#include "internal/base/json.h"
#include "internal/cloudnode/tokens.h"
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
using testsupport::ExpectError;
using testsupport::StubAnswer;

// Runs the program against stub clouds and checks both sides of each exchange: what the local
// caller receives and what the stub recorded. The stubs must be up before the program starts,
// because its environment carries the stub's URL. Tests queue cloud answers under a route, call a
// local endpoint, then read the recorded requests by index. A signed-in account has two halves, a
// JSON file under the home directory and a token entry in the credential store, and the helpers
// read both directly instead of relying on the program's own answers.
constexpr std::string_view kLoginRoute = "POST /v1/auth/login";
constexpr std::string_view kRegisterRoute = "POST /v1/auth/register";
constexpr std::string_view kRefreshRoute = "POST /v1/auth/refresh";
constexpr std::string_view kLogoutRoute = "POST /v1/auth/logout";
constexpr std::string_view kClaimRoute = "POST /v1/companies/claim-current";
constexpr std::string_view kLoginBody = R"({"email":"chair@example.com","password":"pw-Zq81-secret","device_name":"desk"})";
constexpr std::string_view kPassword = "pw-Zq81-secret";

// Built from fixed bytes, so the secret that Bind writes and the one expected in a claim are the
// same string without being stored anywhere.
std::string NodeSecret() { return "ovn_" + base::Base64URLEncode(std::string(32, '\x61')); }

base::Json User() { return {{"id", "user-1"}, {"email", "chair@example.com"}}; }
base::Json Profile() { return {{"nickname", "董事长"}}; }

// Fixes the user and the profile so a test varies just the status and the tokens. Answers that
// replace tokens use at-2 and rt-2, so the bearer value in a later request shows which sign-in or
// refresh it came from.
StubAnswer SignedIn(int status, std::string_view access = "at-1", std::string_view refresh = "rt-1") {
  return testsupport::SignedIn(status, access, refresh, User(), Profile());
}

// The stubs live in the fixture, not in the program's run, so a test may stop and serve again
// while queued answers, recorded requests and counts carry on.
class SocialAccountProgram : public testing::VelmarProgram {
 protected:
  void SetUp() override {
    for (auto* stub : {&cloud_, &other_cloud_}) {
      auto started = testsupport::StubServer::Start();
      ASSERT_TRUE(started) << started.error().Text();
      *stub = std::move(*started);
    }
    // The keyring entry does not live under home_, so one left by an earlier test would still be
    // found here and the first "not signed in" check would fail.
    if (testsupport::InKeyringSession()) testsupport::ClearKeyringSecret("cloud-account");
  }

  void TearDown() override {
    // The program is stopped before the search, so that what it logs while shutting down counts
    // too.
    Stop();
    EXPECT_EQ(log_.find(kPassword), std::string::npos) << "the password reached the log";
    for (std::string_view secret : {"at-1", "rt-1", "at-2", "rt-2"}) {
      // Tokens are looked for as whole quoted values. The bare text at-1 is short enough to turn
      // up inside an unrelated word, such as chat-10.
      EXPECT_EQ(log_.find("\"" + std::string(secret) + "\""), std::string::npos) << secret << " reached the log";
    }
  }

  // An empty server_url stands for cloud_. The bound-node test passes the other stub's URL to
  // start the program again on the same home with a different cloud.
  void Serve(std::string server_url = "") {
    auto env = testsupport::CloudEnv(server_url.empty() ? cloud_->URL() : server_url, home_.path());
    env.merge(testsupport::KeyringSessionEnv());
    VelmarProgram::Serve(env);
  }

  // What the cloud was asked on the chairman's behalf: the account's event stream opens and
  // reopens on its own schedule after a sign-in, so it is left out.
  size_t ForwardedCount() const {
    size_t n = 0;
    // The comparison adds 1 or 0. A login, a friends call and two openings of the event stream
    // give 2. Callers compare the count before and after a step, so the starting value does not
    // matter.
    for (const auto& request : cloud_->Requests()) n += request.target != "/v1/events";
    return n;
  }

  std::filesystem::path AccountPath() const { return home_.path() / "cloud" / "cloud-account.json"; }

  // A node bound to server_url, as an earlier version wrote it (the secret still in the file).
  void Bind(const std::string& server_url) {
    // Called before Serve, so the binding is already on disk when the program starts.
    testsupport::WriteEarlierNodeCredential(testsupport::NodeCredentialPath(home_.path()), server_url,
                                            NodeSecret());
  }

  using Answer = testsupport::ApiAnswer;

  // The cloud's 201 is expected to come back as 200 from the local login. A failed ASSERT here
  // leaves just this helper, not the calling test, so the test goes on and reports further
  // failures.
  void SignIn() {
    cloud_->Enqueue(std::string(kLoginRoute), SignedIn(201));
    Answer login = Call("POST", "/api/social/auth/login", kLoginBody);
    ASSERT_EQ(login.status, 200) << login.body;
  }

  // The credential store entry of the account, wherever this session's store keeps it; "" when none.
  std::string StoredTokens() {
    // Inside a keyring session the entry is read from the keyring, and the fallback file is not
    // looked at.
    if (testsupport::InKeyringSession()) return testsupport::KeyringSecret("cloud-account");
    // Text that does not parse, or that parses to something other than an object, counts as no
    // entry.
    auto json = base::ParseJson(testsupport::ReadFile(home_.path() / ".velmar" / "credentials.json"));
    if (!json || !json->is_object()) return "";
    // Each level falls back to an empty object, so a missing level ends in "" and not in an
    // exception. The entry sits at credentials, then velmar-go, then cloud-account, and its value
    // is itself JSON text.
    const base::Json entries = json->value("credentials", base::Json::object()).value("velmar-go", base::Json::object());
    return entries.value("cloud-account", "");
  }

  // Checks the two stored halves and then the running program's own view, so a sign-out that
  // removed just one half fails. The program must be serving. The session body is compared with
  // its closing newline.
  void ExpectSignedOut() {
    EXPECT_FALSE(std::filesystem::exists(AccountPath()));
    EXPECT_EQ(StoredTokens(), "");
    EXPECT_EQ(Call("GET", "/api/social/session").body, "{\"data\":{\"loggedIn\":false}}\n");
  }

  std::unique_ptr<testsupport::StubServer> cloud_;
  // Started for each test, but the program is pointed at it just once, after the bound-node test
  // restarts.
  std::unique_ptr<testsupport::StubServer> other_cloud_;
};

// One home goes through refusal, login, register and sign-out in turn. The order matters because
// requests are picked by index: the refused login is number 0 on its route and the accepted one
// number 1.
TEST_F(SocialAccountProgram, SignsInWithTheTokensInTheCredentialStoreOnly) {
  Serve();
  ASSERT_EQ(Call("GET", "/api/social/session").body, "{\"data\":{\"loggedIn\":false}}\n");
  // With no account, a forwarded call gets the general 502. The 401 is for an account whose
  // refresh was refused.
  ExpectError(Call("GET", "/api/social/friends"), 502, "在线好友服务暂时不可用");

  // A refused login comes back as the cloud wrote it; nothing is stored.
  cloud_->Enqueue(std::string(kLoginRoute), StubAnswer::Body(401, R"({"error":"邮箱或密码错误"})"));
  Answer refused = Call("POST", "/api/social/auth/login", kLoginBody);
  EXPECT_EQ(refused.status, 401);
  EXPECT_EQ(refused.body, R"({"error":"邮箱或密码错误"})");
  ExpectSignedOut();

  cloud_->Enqueue(std::string(kLoginRoute), SignedIn(201));
  // The cookie is sent so that its absence from the cloud's copy, checked below, means something.
  Answer login = Call("POST", "/api/social/auth/login", kLoginBody, {{"Cookie", "browser=1"}});
  EXPECT_EQ(login.status, 200) << login.body;
  // Key order inside the cloud's objects is not kept.
  EXPECT_EQ(base::ToAnyJson(login.json), base::ToAnyJson(base::Json{{"data", {{"user", User()}, {"profile", Profile()}}}}));
  // The whole answer is searched, so the token would be found under any key.
  EXPECT_EQ(login.body.find("at-1"), std::string::npos);
  EXPECT_EQ(login.Header("Cache-Control"), "no-store");
  const auto sent = cloud_->Requests(kLoginRoute).at(1);
  EXPECT_EQ(sent.body, kLoginBody);
  // A login is not made on behalf of an account, so it carries no bearer token.
  EXPECT_FALSE(sent.HasHeader("Authorization"));
  EXPECT_FALSE(sent.HasHeader("Cookie"));
  EXPECT_EQ(cloud_->Count(kClaimRoute), 0u) << "an unbound node claims nothing";

  const std::string file = testsupport::ReadFile(AccountPath());
  EXPECT_EQ(testsupport::FileMode(AccountPath()), 0600u);
  auto stored = base::ParseJson(file);
  ASSERT_TRUE(stored && stored->is_object()) << file;
  // The keys are compared as an ordered list, so an extra one such as accessToken fails as surely
  // as a missing one. This relies on base::Json keeping the order in which the file was written.
  std::vector<std::string> keys;
  for (const auto& [key, value] : stored->items()) keys.push_back(key);
  EXPECT_EQ(keys, (std::vector<std::string>{"version", "serverUrl", "user", "profile", "updatedAt", "tokensStored"}));
  EXPECT_EQ((*stored)["version"], 1);
  EXPECT_EQ((*stored)["serverUrl"], cloud_->URL());
  // Marks that the tokens are in the credential store, since the file itself must not hold them.
  EXPECT_EQ((*stored)["tokensStored"], true);
  EXPECT_EQ(file.find("at-1"), std::string::npos);
  EXPECT_EQ(file.find("rt-1"), std::string::npos);
  // If the entry is empty or unreadable, value_or gives null, which differs from the expected
  // object. The check then fails with a message and no error value is dereferenced.
  EXPECT_EQ(base::ParseJson(StoredTokens()).value_or(base::Json()),
            (base::Json{{"accessToken", "at-1"}, {"refreshToken", "rt-1"}}));

  // No cloud answer is queued for this call; the expected user and profile are those of the login.
  Answer session = Call("GET", "/api/social/session");
  EXPECT_EQ(base::ToAnyJson(session.json),
            base::ToAnyJson(base::Json{{"data", {{"loggedIn", true}, {"user", User()}, {"profile", Profile()}}}}));

  // A register the cloud answers 200 is a 201 here.
  cloud_->Enqueue(std::string(kRegisterRoute), SignedIn(200, "at-2", "rt-2"));
  // Registering while already signed in replaces the stored tokens, so the sign-out below must use
  // at-2 and not at-1.
  Answer registered = Call("POST", "/api/social/auth/register", R"({"email":"b@example.com","password":"x"})");
  EXPECT_EQ(registered.status, 201) << registered.body;
  EXPECT_EQ(base::ParseJson(StoredTokens()).value_or(base::Json()),
            (base::Json{{"accessToken", "at-2"}, {"refreshToken", "rt-2"}}));

  // Sign-out tells the cloud with the token and removes both halves; signed out, no cloud call.
  cloud_->Enqueue(std::string(kLogoutRoute), StubAnswer::Body(204, ""));
  Answer logout = Call("POST", "/api/social/auth/logout");
  EXPECT_EQ(logout.status, 204);
  EXPECT_EQ(logout.body, "");
  // ASSERT, because the lines below take element 0, which would throw on an empty list.
  ASSERT_EQ(cloud_->Count(kLogoutRoute), 1u);
  EXPECT_EQ(cloud_->Requests(kLogoutRoute).at(0).Header("Authorization"), "Bearer at-2");
  EXPECT_EQ(cloud_->Requests(kLogoutRoute).at(0).Header("Content-Type"), "");
  EXPECT_EQ(cloud_->Requests(kLogoutRoute).at(0).body, "");
  ExpectSignedOut();
  // Signing out twice is not an error. The second call answers 204 too, and the count stays at 1
  // because there is no token left to give up.
  EXPECT_EQ(Call("POST", "/api/social/auth/logout").status, 204);
  EXPECT_EQ(cloud_->Count(kLogoutRoute), 1u);
}

// Claims are counted across the restart: number 0 is the refused login, 1 the accepted login and 2
// the explicit claim. The last check therefore expects exactly 3 at cloud_ after the attempt at
// the other server.
TEST_F(SocialAccountProgram, ABoundNodeClaimsItsCompanyAtItsOwnServerOnly) {
  Bind(cloud_->URL());
  Serve();

  // Refused claim: the new login is signed out again and nothing is stored.
  cloud_->Enqueue(std::string(kLoginRoute), SignedIn(200));
  cloud_->Enqueue(std::string(kClaimRoute), StubAnswer::Body(403, R"({"error":"forbidden"})"));
  // The cloud's 403 is not shown to the caller. A login whose claim fails gets the general 502,
  // unlike a forwarded call, where the cloud's own status passes through.
  ExpectError(Call("POST", "/api/social/auth/login", kLoginBody), 502, "在线好友服务暂时不可用");
  const auto claim = cloud_->Requests(kClaimRoute).at(0);
  EXPECT_EQ(claim.JsonBody(), (base::Json{{"node_secret", NodeSecret()}}));
  EXPECT_EQ(claim.Header("Authorization"), "Bearer at-1");
  // The tokens just issued are given back with their own bearer value. No logout answer is queued,
  // so the local sign-out must hold whatever the stub replies by default.
  ASSERT_EQ(cloud_->Count(kLogoutRoute), 1u);
  EXPECT_EQ(cloud_->Requests(kLogoutRoute).at(0).Header("Authorization"), "Bearer at-1");
  ExpectSignedOut();

  // Accepted claim: signed in; the claim can be asked again later.
  cloud_->Enqueue(std::string(kLoginRoute), SignedIn(200));
  cloud_->Enqueue(std::string(kClaimRoute), StubAnswer::Body(200, R"({"data":{"claimed":true}})"));
  ASSERT_EQ(Call("POST", "/api/social/auth/login", kLoginBody).status, 200);
  cloud_->Enqueue(std::string(kClaimRoute), StubAnswer::Body(200, R"({"data":{"claimed":true}})"));
  // The caller's body is not used. The text "ignored" is not even JSON, yet the cloud receives the
  // object with the node secret.
  Answer again = Call("POST", "/api/social/claim-company", "ignored");
  EXPECT_EQ(again.status, 200) << again.body;
  EXPECT_EQ(again.body, R"({"data":{"claimed":true}})");
  EXPECT_EQ(cloud_->Requests(kClaimRoute).at(2).JsonBody(), (base::Json{{"node_secret", NodeSecret()}}));
  // Stopped so that the next start can be given another cloud URL. The binding to cloud_ stays on
  // disk.
  Stop();

  // Signing in at another server while bound to this one: the secret never goes there.
  std::filesystem::remove(AccountPath());
  Serve(other_cloud_->URL());
  other_cloud_->Enqueue(std::string(kLoginRoute), SignedIn(200));
  // A claim sent here by mistake would be answered with success. The login would then succeed and
  // the 502 expected below would expose it.
  other_cloud_->SetDefault(std::string(kClaimRoute), StubAnswer::Body(200, "{}"));
  ExpectError(Call("POST", "/api/social/auth/login", kLoginBody), 502, "在线好友服务暂时不可用");
  // Looks through each recorded body, not just claims, so the secret would be found on whatever
  // route it travelled.
  for (const auto& request : other_cloud_->Requests()) {
    EXPECT_EQ(request.body.find(NodeSecret()), std::string::npos) << request.target;
  }
  EXPECT_EQ(other_cloud_->Count(kClaimRoute), 0u);
  // The sign-out goes to the server that issued the tokens, not to the one the node is bound to.
  EXPECT_EQ(other_cloud_->Count(kLogoutRoute), 1u);
  EXPECT_FALSE(std::filesystem::exists(AccountPath()));
  EXPECT_EQ(cloud_->Count(kClaimRoute), 3u);
}

TEST_F(SocialAccountProgram, ForwardsOnlyTheTableAsTheAccount) {
  Serve();
  SignIn();
  // The first three fields are what the local caller sends, the rest what the stub must see.
  // cloud_route is the key for queuing and counting, with the path decoded and the query left off.
  // cloud_target is the address as it arrived, so p%201 in the target is "p 1" in the route.
  struct Case {
    std::string method, local, body;
    std::string cloud_route, cloud_target, cloud_body;
  };
  // Besides renaming, such as groups to social-groups and profile to me/profile, the rows fix how
  // bodies are treated. A POST with an empty or blank body goes out as {}, a GET or DELETE stays
  // empty, and given JSON keeps its spacing. A slash after the friend's id is dropped.
  const Case forwarded[] = {
      {"GET", "/api/social/friend-candidates?nickname=x", "", "GET /v1/friend-candidates",
       "/v1/friend-candidates?nickname=x", ""},
      {"POST", "/api/social/groups", "", "POST /v1/social-groups", "/v1/social-groups", "{}"},
      {"POST", "/api/social/groups", " \n ", "POST /v1/social-groups", "/v1/social-groups", "{}"},
      {"DELETE", "/api/social/friends/abc/", "", "DELETE /v1/friends/abc", "/v1/friends/abc", ""},
      {"POST", "/api/social/friend-requests/abc/accept", R"({"a": 1})", "POST /v1/friend-requests/abc/accept",
       "/v1/friend-requests/abc/accept", R"({"a": 1})"},
      {"PATCH", "/api/social/profile", R"({"nickname":"新"})", "PATCH /v1/me/profile", "/v1/me/profile",
       R"({"nickname":"新"})"},
      {"GET", "/api/social/business-circle/posts", "", "GET /v1/business-circle/posts", "/v1/business-circle/posts", ""},
      // Each segment goes whole, escaped: a NUL no longer cuts the address short.
      {"DELETE", "/api/social/friends/u-victim%00-typo", "", "DELETE /v1/friends/u-victim" + std::string(1, '\0') + "-typo",
       "/v1/friends/u-victim%00-typo", ""},
      {"GET", "/api/social/business-circle/posts/p%201", "", "GET /v1/business-circle/posts/p 1",
       "/v1/business-circle/posts/p%201", ""},
  };
  for (const Case& c : forwarded) {
    SCOPED_TRACE(c.method + " " + c.local);
    cloud_->Enqueue(c.cloud_route, StubAnswer::Body(200, R"({"data":"ok"})"));
    // Compared as a difference because the groups route appears twice: the second time before is 1
    // and the count must reach 2.
    const size_t before = cloud_->Count(c.cloud_route);
    Answer got = Call(c.method, c.local, c.body, {{"Cookie", "browser=1"}, {"X-Requested-With", "web"}});
    EXPECT_EQ(got.status, 200) << got.body;
    EXPECT_EQ(got.body, R"({"data":"ok"})");
    ASSERT_EQ(cloud_->Count(c.cloud_route), before + 1);
    const auto sent = cloud_->Requests(c.cloud_route).back();
    EXPECT_EQ(sent.target, c.cloud_target);
    EXPECT_EQ(sent.body, c.cloud_body);
    EXPECT_EQ(sent.Header("Authorization"), "Bearer at-1");
    EXPECT_FALSE(sent.HasHeader("Cookie"));
    EXPECT_FALSE(sent.HasHeader("X-Requested-With"));
    // Rows without a body make no statement about the content type.
    if (!c.cloud_body.empty()) {
      EXPECT_EQ(sent.Header("Content-Type"), "application/json");
    }
  }

  EXPECT_EQ(cloud_->Count("DELETE /v1/friends/u-victim"), 0u) << "the address was cut at the NUL";

  // Taken after the accepted rows, so the refused ones below must add nothing to it.
  const size_t sent_before = ForwardedCount();
  // Each path is close to a real one but not in the table: a bare collection with a slash after
  // it, an encoded slash inside an id, an action other than accept, a segment too many, or a
  // method the path does not take.
  const std::pair<std::string, std::string> unknown[] = {
      {"GET", "/api/social/friends/"},
      {"DELETE", "/api/social/friends/a%2Fb"},
      {"POST", "/api/social/friend-requests/abc/ignore"},
      {"DELETE", "/api/social/friends/a%2F..%2Fb"},
      {"GET", "/api/social/friends/%25/x"},
      {"GET", "/api/social/friends/abc/notes"},
      {"PATCH", "/api/social/groups/g-1/messages"},
  };
  for (const auto& [method, path] : unknown) {
    // POST gets a valid body, so the 404 can come just from the path.
    ExpectError(Call(method, path, method == "POST" ? "{}" : ""), 404, "在线好友能力不存在");
  }
  // The image upload is the node's own endpoint, never forwarded as it came.
  ExpectError(Call("POST", "/api/social/business-circle/images", "{}"), 400, "图片格式无效");
  EXPECT_EQ(ForwardedCount(), sent_before) << "refused paths reached the cloud";
}

TEST_F(SocialAccountProgram, PassesTheCloudsAnswersOnWithinTheirBounds) {
  Serve();
  SignIn();
  // The cloud names no content type here, and the local answer fills in application/json.
  cloud_->Enqueue("GET /v1/friends", StubAnswer::Body(204, "", ""));
  Answer empty = Call("GET", "/api/social/friends");
  EXPECT_EQ(empty.status, 204);
  EXPECT_EQ(empty.Header("Content-Type"), "application/json");
  EXPECT_EQ(empty.Header("Cache-Control"), "no-store");

  // Status and body pass through unchanged, while a header of the cloud's own does not.
  cloud_->Enqueue("POST /v1/friend-requests", StubAnswer::Body(409, R"({"error":{"message":"已是好友"}})")
                                                   .Header("X-Cloud-Trace", "t-1"));
  Answer conflict = Call("POST", "/api/social/friend-requests", R"({"user_id":"u2"})");
  EXPECT_EQ(conflict.status, 409);
  EXPECT_EQ(conflict.body, R"({"error":{"message":"已是好友"}})");
  EXPECT_EQ(conflict.Header("X-Cloud-Trace"), "");

  // 600 lies outside the HTTP status range, so it is replaced by 502 while the body is still
  // passed on.
  cloud_->Enqueue("GET /v1/companies", StubAnswer::Body(600, R"({"odd":true})"));
  Answer odd = Call("GET", "/api/social/companies");
  EXPECT_EQ(odd.status, 502);
  EXPECT_EQ(odd.body, R"({"odd":true})");

  const size_t sent_before = ForwardedCount();
  // With its quotes the body is 204,802 bytes of well-formed JSON. It is refused locally, as the
  // unchanged count shows.
  ExpectError(Call("PATCH", "/api/social/profile", "\"" + std::string(200 * 1024, 'x') + "\""), 400,
              "请求内容过大或无效");
  EXPECT_EQ(ForwardedCount(), sent_before);

  // 12 MiB, and the bound is inclusive: a body of exactly this size arrives whole.
  constexpr size_t kLimit = 12'582'912;
  cloud_->Enqueue("GET /v1/social-groups", StubAnswer::Body(200, std::string(kLimit, 'a'), "text/plain"));
  Answer largest = Call("GET", "/api/social/groups");
  EXPECT_EQ(largest.status, 200);
  EXPECT_EQ(largest.body.size(), kLimit);
  // One byte over gives an error in place of the answer; the body is not cut to fit.
  cloud_->Enqueue("GET /v1/social-groups", StubAnswer::Body(200, std::string(kLimit + 1, 'a'), "text/plain"));
  ExpectError(Call("GET", "/api/social/groups"), 502, "在线好友服务暂时不可用");
}

// Answers queued under one route are used in order, so the first friends call meets the 401 and
// the repeat meets the 200. One local call makes three cloud requests: friends with at-1, refresh
// with rt-1, friends with at-2.
TEST_F(SocialAccountProgram, RefreshesOnceOnUnauthorised) {
  Serve();
  SignIn();
  cloud_->Enqueue("GET /v1/friends", StubAnswer::Body(401, R"({"error":"expired"})"));
  cloud_->Enqueue("GET /v1/friends", StubAnswer::Body(200, R"({"data":[]})"));
  cloud_->Enqueue(std::string(kRefreshRoute), SignedIn(200, "at-2", "rt-2"));
  Answer friends = Call("GET", "/api/social/friends");
  EXPECT_EQ(friends.status, 200) << friends.body;
  const auto calls = cloud_->Requests("GET /v1/friends");
  ASSERT_EQ(calls.size(), 2u);
  EXPECT_EQ(calls[0].Header("Authorization"), "Bearer at-1");
  EXPECT_EQ(calls[1].Header("Authorization"), "Bearer at-2");
  EXPECT_EQ(cloud_->Requests(kRefreshRoute).at(0).JsonBody(), (base::Json{{"refresh_token", "rt-1"}}));
  EXPECT_EQ(base::ParseJson(StoredTokens()).value_or(base::Json()),
            (base::Json{{"accessToken", "at-2"}, {"refreshToken", "rt-2"}}));

  // The refresh token refused while storage still holds it: signed out.
  cloud_->Enqueue("GET /v1/friends", StubAnswer::Body(401, "{}"));
  cloud_->Enqueue(std::string(kRefreshRoute), StubAnswer::Body(401, "{}"));
  ExpectError(Call("GET", "/api/social/friends"), 401, "在线登录已过期，请重新登录");
  // rt-2 here shows that the refresh token was replaced along with the access token.
  EXPECT_EQ(cloud_->Requests(kRefreshRoute).at(1).JsonBody(), (base::Json{{"refresh_token", "rt-2"}}));
  // Two friends calls from before plus one now: after a refused refresh the call is not repeated.
  EXPECT_EQ(cloud_->Count("GET /v1/friends"), 3u);
  ExpectSignedOut();
}

TEST_F(SocialAccountProgram, ReadsOlderAndRefusesUnknownAccountFiles) {
  // The program has not run yet, so the directory has to be made here.
  std::filesystem::create_directories(AccountPath().parent_path());
  // Tokens in plain sight and no tokensStored key. The stream is a temporary, closed at the end of
  // the statement, so the file is complete before the program starts.
  std::ofstream(AccountPath()) << base::EncodeJson(base::Json{{"version", 1},
                                                              {"serverUrl", cloud_->URL()},
                                                              {"accessToken", "at-1"},
                                                              {"refreshToken", "rt-1"},
                                                              {"user", User()},
                                                              {"profile", Profile()},
                                                              {"updatedAt", "2026-03-01T10:00:00Z"}});
  Serve();
  cloud_->Enqueue("GET /v1/me/profile", StubAnswer::Body(200, R"({"data":{}})"));
  EXPECT_EQ(Call("GET", "/api/social/profile").status, 200);
  EXPECT_EQ(cloud_->Requests("GET /v1/me/profile").at(0).Header("Authorization"), "Bearer at-1");
  // By the time the first call is answered, the tokens have moved to the credential store and the
  // file has been written again without them.
  const std::string rewritten = testsupport::ReadFile(AccountPath());
  EXPECT_EQ(rewritten.find("at-1"), std::string::npos) << rewritten;
  // A plain text search, so it depends on the space the writer puts after the colon.
  EXPECT_NE(rewritten.find(R"("tokensStored": true)"), std::string::npos) << rewritten;
  EXPECT_EQ(base::ParseJson(StoredTokens()).value_or(base::Json()),
            (base::Json{{"accessToken", "at-1"}, {"refreshToken", "rt-1"}}));

  // Written while the program runs. The calls below must notice it without a restart, so the
  // account may not be answered from memory alone.
  std::ofstream(AccountPath()) << R"({"version":2,"serverUrl":")" << cloud_->URL()
                               << R"(","accessToken":"a","refreshToken":"r"})";
  ExpectError(Call("GET", "/api/social/session"), 500, "读取登录状态失败");
  ExpectError(Call("GET", "/api/social/friends"), 502, "在线好友服务暂时不可用");
  // With an account file it cannot read, sign-out reports failure and does not claim to have
  // succeeded.
  ExpectError(Call("POST", "/api/social/auth/logout"), 502, "退出在线账号失败");
}

TEST_F(SocialAccountProgram, PeerImagesAreInlineOnlyAsRasterImages) {
  Serve();
  SignIn();
  // Eight signature bytes and 16 zeros, 24 in total, with no picture behind them. That is enough
  // because the type is decided from the leading bytes.
  const std::string png = std::string("\x89PNG\r\n\x1A\n", 8) + std::string(16, '\0');
  // The claimed types are the wrong way round on purpose: the SVG says it is an image and the PNG
  // says it is plain bytes. Trusting the claim would fail both rows.
  const struct {
    std::string body, claimed, type, disposition;
  } cases[] = {
      {R"(<svg xmlns="http://www.w3.org/2000/svg"><script>alert(1)</script></svg>)", "image/svg+xml",
       "application/octet-stream", "attachment"},
      {png, "application/octet-stream", "image/png", ""},
  };
  for (const auto& c : cases) {
    cloud_->Enqueue("GET /v1/business-circle/images/m1/content", StubAnswer::Body(200, c.body, c.claimed));
    Answer got = Call("GET", "/api/social/business-circle/images/m1/content");
    EXPECT_EQ(got.status, 200) << c.claimed;
    EXPECT_EQ(got.body, c.body);
    EXPECT_EQ(got.Header("Content-Type"), c.type);
    EXPECT_EQ(got.Header("Content-Disposition"), c.disposition);
    EXPECT_EQ(got.Header("X-Content-Type-Options"), "nosniff");
    // Sent for both rows. The sandbox directive keeps a browser from running scripts in the
    // content when it is opened directly.
    EXPECT_EQ(got.Header("Content-Security-Policy"), "sandbox; default-src 'none'");
  }
}

}  // namespace
}  // namespace velmar

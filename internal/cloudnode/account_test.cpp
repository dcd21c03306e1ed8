// The account against a StubServer playing the cloud's auth and social API: the refresh on 401 in
// each of its outcomes, a refresh that another task overtook, and the forms of the account file.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <future>

#include "internal/base/json.h"
#include "internal/cloudnode/errors.h"
#include "internal/cloudnode/manager.h"
#include "internal/platform/memory_credential_store.h"
#include "tests/support/state_wait.h"
#include "tests/support/stub_server.h"
#include "tests/support/temp_dir.h"

namespace velmar::cloudnode {
namespace {

using testsupport::StubAnswer;

constexpr std::string_view kLoginRoute = "POST /v1/auth/login";
constexpr std::string_view kRefreshRoute = "POST /v1/auth/refresh";
constexpr std::string_view kFriendsRoute = "GET /v1/friends";

// Builds a sign-in or refresh answer in the cloud's form. Passing "" for a token gives a
// well-formed answer that decodeSignIn must still refuse.
StubAnswer tokensAnswer(int status, std::string_view access, std::string_view refresh) {
  const base::Json data = {{"user", {{"id", "u-1"}, {"email", "chair@example.com"}}},
                           {"profile", {{"nickname", "董事长"}}},
                           {"tokens", {{"access_token", access}, {"refresh_token", refresh}}}};
  return StubAnswer::Body(status, base::EncodeJson(base::Json{{"data", data}}));
}

// Gives each test its own stub cloud, credential store, folder and hand-driven clock, all wired
// into one real Manager. Tests drive the manager and then check both sides: the requests the stub
// recorded and what was left on disk and in the store.
class AccountTest : public ::testing::Test {
 protected:
  void SetUp() override {
    auto stub = testsupport::StubServer::Start();
    ASSERT_TRUE(stub) << stub.error().Text();
    stub_ = std::move(*stub);
    // The "cloud" folder does not exist yet, so the first sign-in also relies on the save creating
    // it.
    manager_ = Manager::NewManager({.CredentialPath = dir_.File("cloud/cloud-node.json"),
                                    .DefaultServerURL = stub_->URL(),
                                    .Credentials = secrets_,
                                    .Clock = &clock_});
  }

  // Leaves the account at "at-1" and "rt-1", replacing one already there. The test folder holds no
  // node credential, so the company claim is skipped and login is the only request.
  void signIn() {
    stub_->Enqueue(std::string(kLoginRoute), tokensAnswer(200, "at-1", "rt-1"));
    auto signed_in = manager_->LoginAccount(ctx_, R"({"email":"chair@example.com","password":"pw"})");
    ASSERT_TRUE(signed_in) << signed_in.error().Text();
    ASSERT_EQ(signed_in->Status, 200);
  }

  std::string storedTokens() {
    auto entry = secrets_->Get(ctx_, platform::kCredentialService, platform::kCredentialUserCloudAccount);
    // A missing entry and a failed read both give "", which the tests compare with as signed out.
    return entry ? *entry : "";
  }

  std::string bearerOf(const testsupport::RecordedRequest& request) {
    return request.Header("Authorization");
  }

  void writeAccountFile(const base::Json& content) {
    // Needed because these files are written before a save has had a chance to make the folder.
    std::filesystem::create_directories(dir_.File("cloud"));
    // The stream is a temporary, so the file is flushed and closed at the end of this statement,
    // before the manager reads it.
    std::ofstream(manager_->accountCredentialPath()) << base::EncodeJson(content);
  }

  base::Context ctx_ = base::Context::Background();
  // The manager gets a plain pointer to this clock. Members are destroyed in reverse order, so
  // manager_, declared last, goes before the clock, the store and the stub.
  base::ManualClock clock_{base::Time::ParseRFC3339("2026-03-01T10:00:00Z").value()};
  testsupport::TempDir dir_;
  // Shared with the manager, so tests can read or replace the entry behind its back.
  std::shared_ptr<platform::MemoryCredentialStore> secrets_ =
      std::make_shared<platform::MemoryCredentialStore>();
  std::unique_ptr<testsupport::StubServer> stub_;
  std::shared_ptr<Manager> manager_;
};

TEST_F(AccountTest, RefreshOnUnauthorisedInEachOutcome) {
  struct Case {
    std::string name;
    StubAnswer refresh;
    // Doubles as the expected number of friends calls: two when set, one when empty.
    std::optional<StubAnswer> repeat;  // the answer of the second call, when one is made
    std::optional<int> status;
    // Read only when status is empty.
    const base::Error* error;
    bool signed_in_after;
    std::string tokens_after;
  };
  // Compared as text with the store entry, so the member order matters too.
  const std::string first_tokens = R"({"accessToken":"at-1","refreshToken":"rt-1"})";
  const Case cases[] = {
      {"refreshed, repeated once with the new token", tokensAnswer(200, "at-2", "rt-2"),
       StubAnswer::Body(200, R"({"data":[]})"), 200, nullptr, true,
       R"({"accessToken":"at-2","refreshToken":"rt-2"})"},
      {"refreshed, the repeat's 401 is final", tokensAnswer(200, "at-2", "rt-2"),
       StubAnswer::Body(401, R"({"x":2})"), 401, nullptr, true,
       R"({"accessToken":"at-2","refreshToken":"rt-2"})"},
      {"refresh token refused: signed out", StubAnswer::Body(401, "{}"), std::nullopt, std::nullopt,
       &ErrAccountLoginExpired, false, ""},
      {"refresh failing otherwise keeps the account", StubAnswer::Body(500, "{}"), std::nullopt, std::nullopt,
       &ErrCloudRejected, true, first_tokens},
      {"refresh answer without tokens keeps the account", tokensAnswer(200, "", "rt-2"), std::nullopt,
       std::nullopt, &ErrCloudRejected, true, first_tokens},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The cases share one manager and stub, so each begins by going back to the first token pair.
    signIn();
    stub_->Enqueue(std::string(kFriendsRoute), StubAnswer::Body(401, R"({"x":1})"));
    if (c.repeat) stub_->Enqueue(std::string(kFriendsRoute), *c.repeat);
    stub_->Enqueue(std::string(kRefreshRoute), c.refresh);
    // The stub's record grows across the cases; these counts mark where this case's requests
    // begin.
    const size_t before = stub_->Count(kFriendsRoute);
    const size_t refreshes = stub_->Count(kRefreshRoute);

    auto answer = manager_->DoSocialRequest(ctx_, "GET", "/v1/friends", "");
    if (c.status) {
      ASSERT_TRUE(answer) << answer.error().Text();
      EXPECT_EQ(answer->Status, *c.status);
    } else {
      ASSERT_FALSE(answer);
      EXPECT_TRUE(base::Is(answer.error(), *c.error)) << answer.error().Text();
    }
    const auto calls = stub_->Requests(kFriendsRoute);
    // Shows that a failed refresh brings no repeat, and that a second 401 brings no third call.
    ASSERT_EQ(calls.size() - before, c.repeat ? 2u : 1u);
    EXPECT_EQ(bearerOf(calls[before]), "Bearer at-1");
    if (c.repeat) {
      EXPECT_EQ(bearerOf(calls[before + 1]), "Bearer at-2");
    }
    const auto refresh = stub_->Requests(kRefreshRoute).at(refreshes);
    EXPECT_EQ(refresh.JsonBody(), (base::Json{{"refresh_token", "rt-1"}}));
    // The refused access token must not be sent along with the refresh.
    EXPECT_FALSE(refresh.HasHeader("Authorization"));

    auto status = manager_->AccountStatus(ctx_);
    ASSERT_TRUE(status) << status.error().Text();
    EXPECT_EQ(status->LoggedIn, c.signed_in_after);
    // The file and the store entry are checked separately, because a sign-out that removed only
    // one of them would still report the account as not signed in or leave tokens behind.
    EXPECT_EQ(std::filesystem::exists(manager_->accountCredentialPath()), c.signed_in_after);
    EXPECT_EQ(storedTokens(), c.tokens_after);
  }
}

// The refresh that is refused carried a token another task has replaced meanwhile: the stored,
// newer tokens are the account's, and nothing is removed.
TEST_F(AccountTest, RefusedRefreshOvertakenByANewerTokenKeepsTheStoredOne) {
  signIn();
  stub_->Enqueue(std::string(kFriendsRoute), StubAnswer::Body(401, "{}"));
  stub_->Enqueue(std::string(kFriendsRoute), StubAnswer::Body(200, R"({"data":"ok"})"));
  // The refusal's body is held until the newer tokens are in storage.
  stub_->Enqueue(std::string(kRefreshRoute), StubAnswer::Body(401, "").Stall().Bytes("{}"));

  // Needs its own thread: the call stays blocked inside the refresh, holding the operation lock,
  // until the stall is released below.
  auto call = std::async(std::launch::async,
                         [&] { return manager_->DoSocialRequest(ctx_, "GET", "/v1/friends", ""); });
  // Once the refresh request has arrived it is known to carry "rt-1". Changing the tokens earlier
  // could let the call start with the newer pair and miss the race.
  ASSERT_TRUE(stub_->WaitForCount(kRefreshRoute, 1));
  auto current = manager_->loadAccountCredential(ctx_);
  ASSERT_TRUE(current) << current.error().Text();
  current->AccessToken = "at-newer";
  current->RefreshToken = "rt-newer";
  // Plays the other task. It works while the request is in flight because saveAccountCredential
  // does not wait for the operation lock.
  ASSERT_TRUE(manager_->saveAccountCredential(ctx_, *current));
  stub_->ReleaseStalls();

  auto answer = call.get();
  ASSERT_TRUE(answer) << answer.error().Text();
  EXPECT_EQ(answer->Status, 200);
  // Index 0 is the refused call with "at-1"; index 1 is the repeat, which must use the stored
  // token although no refresh succeeded.
  EXPECT_EQ(bearerOf(stub_->Requests(kFriendsRoute).at(1)), "Bearer at-newer");
  EXPECT_TRUE(std::filesystem::exists(manager_->accountCredentialPath()));
  EXPECT_EQ(storedTokens(), R"({"accessToken":"at-newer","refreshToken":"rt-newer"})");
}

// Writes each form of the file by hand and reads it through AccountStatus, which loads the
// credential without asking the cloud. Readable forms must end up in the current form, whichever
// they started from.
TEST_F(AccountTest, AccountFileForms) {
  const base::Json user = {{"id", "u-1"}};
  struct Case {
    std::string name;
    base::Json file;
    std::string entry;  // the credential store entry beforehand, "" for none
    bool readable;
  };
  const Case cases[] = {
      {"clear tokens of an older version",
       {{"version", 1},
        {"serverUrl", stub_->URL()},
        {"accessToken", "at-c"},
        {"refreshToken", "rt-c"},
        {"user", user}},
       "",
       true},
      {"stored tokens",
       {{"version", 1}, {"serverUrl", stub_->URL()}, {"user", user}, {"tokensStored", true}},
       R"({"accessToken":"at-s","refreshToken":"rt-s"})",
       true},
      {"another version",
       {{"version", 2}, {"serverUrl", stub_->URL()}, {"accessToken", "a"}, {"refreshToken", "r"}},
       "",
       false},
      {"an empty token",
       {{"version", 1}, {"serverUrl", stub_->URL()}, {"accessToken", ""}, {"refreshToken", "r"}},
       "",
       false},
      {"stored tokens missing from the store",
       {{"version", 1}, {"serverUrl", stub_->URL()}, {"tokensStored", true}},
       "",
       false},
      {"a server that is not https",
       {{"version", 1}, {"serverUrl", "http://example.com"}, {"accessToken", "a"}, {"refreshToken", "r"}},
       "",
       false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Clears what the case before left. Otherwise the "stored tokens missing from the store" case
    // would find the pair from "stored tokens" and pass as readable.
    ASSERT_TRUE(secrets_->Delete(ctx_, platform::kCredentialService, platform::kCredentialUserCloudAccount));
    if (!c.entry.empty()) {
      ASSERT_TRUE(
          secrets_->Set(ctx_, platform::kCredentialService, platform::kCredentialUserCloudAccount, c.entry));
    }
    writeAccountFile(c.file);
    auto status = manager_->AccountStatus(ctx_);
    if (!c.readable) {
      ASSERT_FALSE(status);
      // AccountStatus wraps the load failure, so the test sees the storage error for each
      // unreadable form.
      EXPECT_TRUE(base::Is(status.error(), ErrCredentialStorage)) << status.error().Text();
      continue;
    }
    ASSERT_TRUE(status) << status.error().Text();
    EXPECT_TRUE(status->LoggedIn);
    EXPECT_EQ(status->User, base::JsonValue(user));
    // Read after AccountStatus, whose load has by then moved clear tokens out of the file.
    const std::string text = testsupport::ReadFile(manager_->accountCredentialPath());
    // The closing quote makes this match the names "accessToken" and "refreshToken" but not
    // "tokensStored".
    EXPECT_EQ(text.find("Token\""), std::string::npos) << text;
    EXPECT_EQ(base::ParseJson(text).value_or(base::Json())["tokensStored"], true) << text;
    // Empty beforehand in the clear-token case, so an entry here shows that the tokens were moved
    // and not just dropped.
    EXPECT_FALSE(storedTokens().empty());
  }
}

// Runs StreamSocialEvents against scripted streams and checks the payloads handed on as well as
// how the stream ended. All cases share one sign-in, and the refused case comes last because it
// changes the tokens.
TEST_F(AccountTest, TheEventStreamHandsOnEachDataLineAndEndsAsTheCloudDecides) {
  constexpr std::string_view kEventsRoute = "GET /v1/events";
  // Without an account: the missing file's error, nothing asked.
  auto signed_out = manager_->StreamSocialEvents(ctx_, [](std::string_view) { return base::Ok(); });
  ASSERT_FALSE(signed_out);
  EXPECT_TRUE(base::Is(signed_out.error(), ErrCredentialFileNotFound)) << signed_out.error().Text();
  EXPECT_EQ(stub_->Count(kEventsRoute), 0u);
  signIn();

  // Exactly 12 MiB. The case below swaps its first 5 bytes for "data:", so the line is 12,582,912
  // bytes long and its line feed takes it one byte over.
  const std::string long_line(12 * 1024 * 1024, 'x');
  struct Case {
    std::string name;
    std::vector<StubAnswer> answers;
    // Payloads in order, including those handed on before a failure. In the first case the empty
    // and blank data lines give none, while the last line counts although it has no line feed.
    std::vector<std::string> handed;
    const base::Error* error;  // null: ends without one
    bool fail_second = false;  // the handler refuses its second payload
  };
  const Case cases[] = {
      {"data lines trimmed, one event each, the rest skipped",
       {StubAnswer::Events({}).Bytes(
           "event: x\nid: 1\n: note\ndata:  {\"a\":1} \r\ndata: {\"b\":2}\ndata:\n\n"
           "data:   \nretry: 5\ndata:{\"c\":3}")},
       {R"({"a":1})", R"({"b":2})", R"({"c":3})"},
       nullptr},
      {"a handler error ends the connection",
       {StubAnswer::Events({"one", "two", "three"})},
       {"one", "two"},
       &ErrCloudUnavailable,
       true},
      {"a line of 12 MiB with its line feed is too long",
       {StubAnswer::Events({}).Bytes("data: 1\n").Bytes("data:" + long_line.substr(5) + "\n")},
       {"1"},
       &ErrCloudUnavailable},
      {"another status", {StubAnswer::Body(503, "{}")}, {}, &ErrCloudRejected},
      {"refused twice",
       {StubAnswer::Body(401, "{}"), StubAnswer::Body(401, "{}")},
       {},
       &ErrAccountEventsExpired},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    for (const StubAnswer& answer : c.answers) stub_->Enqueue(std::string(kEventsRoute), answer);
    // Only the case refused twice has two answers; it needs a successful refresh between them so
    // that the stream is opened a second time.
    if (c.answers.size() == 2) stub_->Enqueue(std::string(kRefreshRoute), tokensAnswer(200, "at-2", "rt-2"));
    std::vector<std::string> handed;
    const base::Status ended =
        manager_->StreamSocialEvents(ctx_, [&](std::string_view payload) -> base::Status {
          handed.emplace_back(payload);
          // The payload is noted before the refusal, so "two" is in the list and "three" must not
          // be.
          if (c.fail_second && handed.size() == 2) return base::Fail(ErrCloudUnavailable);
          return base::Ok();
        });
    EXPECT_EQ(handed, c.handed);
    if (c.error == nullptr) {
      EXPECT_TRUE(ended) << ended.error().Text();
    } else {
      ASSERT_FALSE(ended);
      EXPECT_TRUE(base::Is(ended.error(), *c.error)) << ended.error().Text();
    }
  }
  // Covers every case: the first opening used the token from the sign-in, the last one the token
  // from the refresh.
  const auto opened = stub_->Requests(kEventsRoute);
  EXPECT_EQ(opened.front().Header("Authorization"), "Bearer at-1");
  EXPECT_EQ(opened.back().Header("Authorization"), "Bearer at-2") << "opened once more after one refresh";
}

TEST_F(AccountTest, ASignOutOrAnotherSignInEndsTheOpenEventStream) {
  constexpr std::string_view kEventsRoute = "GET /v1/events";
  struct Case {
    std::string name;
    // Run while the stream is open. An ASSERT inside it leaves only the lambda, not the test.
    std::function<void()> change;
  };
  const Case cases[] = {
      {"a sign-out", [&] { ASSERT_TRUE(manager_->LogoutAccount(ctx_)); }},
      {"another sign-in", [&] { signIn(); }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    signIn();
    // Shared with the stub so that the test can send events and close the connection while the
    // request is running.
    auto live = std::make_shared<testsupport::LiveStream>();
    stub_->Enqueue(std::string(kEventsRoute), StubAnswer::Live(live));
    std::promise<void> handed;
    auto ended = std::async(std::launch::async, [&] {
      bool first = true;
      return manager_->StreamSocialEvents(ctx_, [&](std::string_view) {
        // A promise can be set only once; the exchange makes later events skip set_value, which
        // would throw.
        if (std::exchange(first, false)) handed.set_value();
        return base::Ok();
      });
    });
    live->SendEvent(R"({"type":"x"})");
    // A received event proves that the stream is open and being read, so the change below hits a
    // live stream and not one still connecting.
    ASSERT_EQ(handed.get_future().wait_for(testsupport::kStateWait), std::future_status::ready);
    c.change();
    // Noted before the assertion because the future of std::async waits in its destructor: leaving
    // the test with the reader still blocked would hang it.
    const bool ended_in_time = ended.wait_for(testsupport::kStateWait) == std::future_status::ready;
    if (!ended_in_time) live->EndConnection();  // lets the reader go, so that the failure is all
    ASSERT_TRUE(ended_in_time) << "the stream stayed open";
    const base::Status status = ended.get();
    ASSERT_FALSE(status);
    // Ending the stream locally shows as a cancellation, which sets it apart from a connection the
    // cloud lost.
    EXPECT_TRUE(base::Is(status.error(), base::kCanceled)) << status.error().Text();
  }
}

// Drives the silence limit with the manual clock. The stream opens at 0 s, gets its one event at
// 30 s, must still be open at 60 s and must have ended at 70 s, so the silence counts from the
// last event and not from the opening.
TEST_F(AccountTest, AStreamSilentForTwoHeartbeatsIsDropped) {
  using namespace std::chrono_literals;
  signIn();
  auto live = std::make_shared<testsupport::LiveStream>();
  stub_->Enqueue("GET /v1/events", StubAnswer::Live(live));
  std::promise<void> handed;
  auto ended = std::async(std::launch::async, [&] {
    return manager_->StreamSocialEvents(ctx_, [&](std::string_view) {
      // Set without a guard, as this test sends a single event.
      handed.set_value();
      return base::Ok();
    });
  });
  ASSERT_TRUE(live->WaitForOpen(1));
  // The clock may move only once something waits on it; an earlier advance would pass before the
  // watch began and shift all the times below.
  ASSERT_TRUE(clock_.WaitForWaiters(1)) << "nothing watches the stream";
  clock_.Advance(30s);
  live->SendEvent(R"({"type":"x"})");
  // Waits until the event has been handled at 30 s. If the clock moved on first, the event could
  // count as arriving at 60 s.
  ASSERT_EQ(handed.get_future().wait_for(testsupport::kStateWait), std::future_status::ready);

  // 60 s after the stream opened, 30 s after its last event: it stays open.
  clock_.Advance(30s);
  // Waits for the watcher to look at the time and go back to waiting, so the next check sees its
  // decision and not a moment before it.
  ASSERT_TRUE(clock_.WaitForWaiters(1));
  // A zero wait only asks whether the stream has ended, without giving it time to do so.
  EXPECT_EQ(ended.wait_for(0s), std::future_status::timeout);
  // Now 70 s after the opening and 40 s after the last event, which is past the limit.
  clock_.Advance(10s);
  const bool ended_in_time = ended.wait_for(testsupport::kStateWait) == std::future_status::ready;
  if (!ended_in_time) live->EndConnection();  // lets the reader go, so that the failure is all
  ASSERT_TRUE(ended_in_time) << "the silent stream stayed open";
  const base::Status status = ended.get();
  ASSERT_FALSE(status);
  // Silence is reported as an unreachable cloud, not as the cancellation a sign-out gives.
  EXPECT_TRUE(base::Is(status.error(), ErrCloudUnavailable)) << status.error().Text();
}

}  // namespace
}  // namespace velmar::cloudnode

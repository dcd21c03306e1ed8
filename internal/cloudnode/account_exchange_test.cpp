/*
 * Checks how often ExchangeAsAccount sends and renews, and whose answer or error reaches the
 * caller. FakeCloud plays both sides: its Send takes statuses from a script and its Renewal issues
 * numbered tokens, each noting the token it was given. The table runs the exchange on answers read
 * whole, and a second test repeats the renewal path with a streamed response type.
 */
#include "internal/cloudnode/account_exchange.h"

#include <gtest/gtest.h>

#include <deque>
#include <optional>
#include <string>
#include <vector>

#include "internal/httpclient/client.h"

namespace velmar::cloudnode {
namespace {

const base::Error kUnreachable = base::Error::Sentinel("cloud unreachable");
const base::Error kRenewalRefused = base::Error::Sentinel("renewal refused");

// The cloud as the exchange meets it: the statuses it answers in turn (nullopt: no answer), the
// access tokens the requests carried, and the tokens the renewals were asked for.
struct FakeCloud {
  // Used from the front, one entry per send, so a case must script as many answers as the sends it
  // expects.
  std::deque<std::optional<int>> answers;
  bool renewal_fails = false;
  std::vector<std::string> sent_with;
  std::vector<std::string> renewed;

  base::Result<SocialResponse> Send(const AccountCredential& as) {
    // Noted before the answer is chosen, so a send that gets no answer is counted too.
    sent_with.push_back(as.AccessToken);
    const std::optional<int> status = answers.front();
    answers.pop_front();
    if (!status) return base::Fail(kUnreachable);
    return SocialResponse{.Status = *status, .ContentType = "application/json", .Body = "{}"};
  }

  AccountRenewal Renewal() {
    // Captures this, so the FakeCloud must outlive the returned function.
    return [this](const AccountCredential& refused) -> base::Result<AccountCredential> {
      renewed.push_back(refused.AccessToken);
      if (renewal_fails) return base::Fail(kRenewalRefused);
      AccountCredential next = refused;
      // The refused token is already in renewed, so the first renewal gives "access-2" and a
      // second would give "access-3".
      next.AccessToken = "access-" + std::to_string(renewed.size() + 1);
      return next;
    };
  }
};

const AccountCredential kAccount{
    .ServerURL = "https://cloud.test", .AccessToken = "access-1", .RefreshToken = "refresh-1"};

// Each row fixes the whole course of one exchange. For {401, 200} the first send carries
// "access-1", the 401 triggers one renewal, the second send carries "access-2" and the caller sees
// 200.
TEST(ExchangeAsAccount, RenewsOnceOnARefusedTokenAndSendsOnceMore) {
  constexpr std::nullopt_t kNoAnswer = std::nullopt;
  const struct {
    const char* name;
    std::deque<std::optional<int>> answers;
    bool renewal_fails;
    std::vector<std::string> sent_with;
    size_t renewals;                     // each of the refused first token
    // Compared only in rows without an error; in the others it stays nullopt.
    std::optional<int> status;           // the caller's answer, else
    const base::Error* error = nullptr;  // the caller's error
  } kCases[] = {
      {"accepted at once", {200}, false, {"access-1"}, 0, 200},
      {"another status is the caller's", {403}, false, {"access-1"}, 0, 403},
      {"no answer is not renewed", {kNoAnswer}, false, {"access-1"}, 0, kNoAnswer, &kUnreachable},
      {"refused, renewed, accepted", {401, 200}, false, {"access-1", "access-2"}, 1, 200},
      {"refused twice is not looped", {401, 401}, false, {"access-1", "access-2"}, 1, 401},
      {"no answer after the renewal",
       {401, kNoAnswer},
       false,
       {"access-1", "access-2"},
       1,
       kNoAnswer,
       &kUnreachable},
      {"a failed renewal sends nothing more", {401}, true, {"access-1"}, 1, kNoAnswer, &kRenewalRefused},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.name);
    FakeCloud cloud{.answers = c.answers, .renewal_fails = c.renewal_fails};
    auto answer = ExchangeAsAccount(
        kAccount, [&](const AccountCredential& as) { return cloud.Send(as); }, cloud.Renewal());
    EXPECT_EQ(cloud.sent_with, c.sent_with);
    // Builds the expected list from the count: 0 gives an empty list, 1 gives {"access-1"}, so the
    // renewal must have received the refused account.
    EXPECT_EQ(cloud.renewed, std::vector<std::string>(c.renewals, "access-1"));
    // Leftover answers would mean fewer sends than the row scripted.
    EXPECT_TRUE(cloud.answers.empty());
    if (c.error) {
      ASSERT_FALSE(answer);
      EXPECT_TRUE(base::Is(answer.error(), *c.error)) << answer.error().Text();
    } else {
      ASSERT_TRUE(answer) << answer.error().Text();
      EXPECT_EQ(answer->Status, c.status);
    }
  }
}

// A streamed answer is judged by its own status the same way.
TEST(ExchangeAsAccount, RenewsOnAStreamedAnswerRefusingTheToken) {
  std::vector<int> statuses{401, 200};
  std::vector<std::string> sent_with;
  int renewals = 0;
  auto answer = ExchangeAsAccount(
      kAccount,
      [&](const AccountCredential& as) -> base::Result<httpclient::Response> {
        sent_with.push_back(as.AccessToken);
        httpclient::Response response;
        // The send has just been noted, so the first one reads index 0 (401) and the second index
        // 1 (200).
        response.status_code = statuses[sent_with.size() - 1];
        return response;
      },
      [&](const AccountCredential& refused) -> base::Result<AccountCredential> {
        ++renewals;
        AccountCredential next = refused;
        next.AccessToken = "access-2";
        return next;
      });
  ASSERT_TRUE(answer) << answer.error().Text();
  EXPECT_EQ(answer->status_code, 200);
  EXPECT_EQ(renewals, 1);
  EXPECT_EQ(sent_with, (std::vector<std::string>{"access-1", "access-2"}));
}

}  // namespace
}  // namespace velmar::cloudnode

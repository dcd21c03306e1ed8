// ExchangeAsAccount: the one exchange of every request the node makes as the cloud account. It
// sends with the account's tokens; when the cloud refuses the access token (401), it lets that
// answer go (closing its connection), has the tokens renewed once and sends once more with the
// renewed ones. That second answer is the caller's whatever it says, a second 401 included: the
// cloud has just issued those tokens, so renewing again would only loop.
//
// Errors: a failed send comes back as it is, and so does a failed renewal, after which nothing
// more is sent.
// Thread-safety: the exchange keeps no state; send and renew run in the caller's task, in order.
#pragma once

#include <functional>
#include <type_traits>

#include "internal/base/result.h"
#include "internal/cloudnode/account.h"

namespace velmar::httpclient {
struct Response;
}  // namespace velmar::httpclient

namespace velmar::cloudnode {

// New tokens for the account whose access token the cloud refused.
using AccountRenewal = std::function<base::Result<AccountCredential>(const AccountCredential& refused)>;

// Whether the cloud refused the access token the answer was sent with, for each kind of answer an
// exchange gets: one read whole, or one whose body is still to be read.
bool RefusedAccessToken(const SocialResponse& answer);
bool RefusedAccessToken(const httpclient::Response& answer);

// send: one request as the given account, its answer or the failure to get one.
template <class Send>
auto ExchangeAsAccount(const AccountCredential& account, Send&& send, const AccountRenewal& renew)
    -> std::invoke_result_t<Send&, const AccountCredential&> {
  {
    auto first = send(account);
    if (!first || !RefusedAccessToken(*first)) return first;
  }
  auto renewed = renew(account);
  if (!renewed) return base::Fail(renewed.error());
  return send(*renewed);
}

}  // namespace velmar::cloudnode

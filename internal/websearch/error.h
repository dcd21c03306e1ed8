// The failures of a search, as codes that callers can act on, and the one message per code that
// the user sees.
//
// Every failure of a provider's search (an empty query aside) is an Error in the returned error's
// chain: find it with AsError. Its text is the cause's text, or the code without a cause; the cause
// (a transport error, "搜索服务返回 HTTP 429", a parse error) is the wrapped error, so the chain
// keeps its identities. No text of an Error holds the API key.
//
// Thread-safety: plain values and pure functions.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "internal/base/error.h"

namespace velmar::websearch {

using ErrorCode = std::string;
// The configured provider is neither of the two, or its API key is blank.
inline constexpr std::string_view kErrorNotConfigured = "not_configured";
// The service answered 401 or 403.
inline constexpr std::string_view kErrorUnauthorized = "unauthorized";
// The service answered 429.
inline constexpr std::string_view kErrorRateLimited = "rate_limited";
// The request was not sent, the reply was not read, or another status outside 200 to 299 came back.
inline constexpr std::string_view kErrorUnavailable = "unavailable";
// The reply body is not the JSON expected.
inline constexpr std::string_view kErrorInvalidReply = "invalid_reply";

struct Error {
  ErrorCode Code;
  int Status = 0;                  // the reply's HTTP status; 0 when no reply was read
  std::optional<base::Error> Err;  // the cause

  std::string Text() const;
};

// An error carrying {code, status, cause}; its text is the cause's text, or the code. Its kind is the
// cause's where the cause has one (a time-out is deadline exceeded, a 429 resource exhausted), else
// the code's: not_configured failed precondition, unauthorized unauthenticated, rate_limited
// resource exhausted, unavailable and invalid_reply unavailable.
base::Error NewError(std::string_view code, int status, std::optional<base::Error> cause);

// The first Error in err's chain, or nullptr.
const Error* AsError(const base::Error& err);

// The user's message for a failed search or provider set-up (by the Error's code; the generic
// "联网搜索暂时不可用，请稍后重试。" when the chain holds no Error).
std::string UserMessage(const base::Error& err);

}  // namespace velmar::websearch

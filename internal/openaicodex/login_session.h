// The records the settings screen reads: one sign-in attempt (LoginSession) and the account's
// status (Status), with their JSON forms.
//
// Thread-safety: plain values.
#pragma once

#include <string>
#include <string_view>
#include <tuple>
#include <type_traits>

#include "internal/base/json_fields.h"
#include "internal/base/time.h"
#include "internal/openaicodex/rate_limits.h"

namespace velmar::openaicodex {

// How the user signs in: "browser" or "device_code".
using LoginMethod = std::string;
inline constexpr std::string_view kLoginBrowser = "browser";
inline constexpr std::string_view kLoginDeviceCode = "device_code";

// "pending" until the attempt ends "completed" or "failed"; a completed attempt never fails later.
using LoginState = std::string;
inline constexpr std::string_view kLoginPending = "pending";
inline constexpr std::string_view kLoginCompleted = "completed";
inline constexpr std::string_view kLoginFailed = "failed";

struct LoginSession {
  std::string ID;  // 24 lower-case hexadecimal digits
  LoginMethod Method;
  LoginState State;
  std::string AuthorizationURL;  // browser: the address to open
  std::string VerificationURL;   // device code: the page where the user enters UserCode
  std::string UserCode;
  std::string Error;  // the user-facing reason of a failed attempt
  base::Time CreatedAt;
  base::Time CompletedAt;  // the zero time while pending

  bool operator==(const LoginSession&) const = default;
};

constexpr auto JsonFields(std::type_identity<LoginSession>) {
  using base::JsonField;
  using enum base::Omit;
  using L = LoginSession;
  return std::tuple{JsonField("id", &L::ID),
                    JsonField("method", &L::Method),
                    JsonField("state", &L::State),
                    JsonField("authorizationUrl", &L::AuthorizationURL, kEmpty),
                    JsonField("verificationUrl", &L::VerificationURL, kEmpty),
                    JsonField("userCode", &L::UserCode, kEmpty),
                    JsonField("error", &L::Error, kEmpty),
                    JsonField("createdAt", &L::CreatedAt),
                    JsonField("completedAt", &L::CompletedAt)};
}

// The account as the settings screen shows it.
struct Status {
  bool Available = false;      // the manager has a credential store
  bool Authenticated = false;  // a usable credential exists
  std::string AccountIDHint;   // AccountIDHint of the account ID
  openaicodex::RateLimits RateLimits;
  std::string Error;  // why a stored credential cannot be used

  bool operator==(const Status&) const = default;
};

constexpr auto JsonFields(std::type_identity<Status>) {
  using base::JsonField;
  using enum base::Omit;
  return std::tuple{JsonField("available", &Status::Available),
                    JsonField("authenticated", &Status::Authenticated),
                    JsonField("accountIdHint", &Status::AccountIDHint, kEmpty),
                    JsonField("rateLimits", &Status::RateLimits), JsonField("error", &Status::Error, kEmpty)};
}

// The account ID as shown: whole up to 8 bytes, else its first 4 bytes, "…" and its last 4 bytes.
std::string AccountIDHint(std::string_view account_id);

}  // namespace velmar::openaicodex

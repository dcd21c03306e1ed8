// The OpenAI sign-in service as this provider speaks to it: the constants it fixed, the
// authorization address of the browser sign-in, the token request forms, and the decoders of its
// answers (tokens, device codes, device polls).
//
// The decoders never echo what they read: their errors name a field or a byte offset, because the
// bodies carry tokens and codes. The caller turns them into the matching UserError.
//
// Thread-safety: pure functions.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <tuple>
#include <utility>
#include <vector>

#include "internal/base/json_fields.h"
#include "internal/base/result.h"
#include "internal/base/time.h"

namespace velmar::openaicodex {

// The public client identifier the sign-in service issued to the Codex command-line client.
inline constexpr std::string_view kClientID = "app_EMoamEEZ73f0CkXaXp7hrann";
// The namespaced claim of the access token that holds {"chatgpt_account_id": ...}.
inline constexpr std::string_view kAuthClaim = "https://api.openai.com/auth";
// The real services; tests and other deployments pass their own (ManagerOptions, EndpointsFromEnv).
inline constexpr std::string_view kDefaultAuthURL = "https://auth.openai.com";
inline constexpr std::string_view kDefaultBackendURL = "https://chatgpt.com/backend-api";

inline constexpr std::string_view kCallbackPath = "/auth/callback";
inline constexpr int kDefaultCallbackPort = 1455;

// "http://localhost:PORT/auth/callback": where the sign-in service sends the browser back.
std::string CallbackRedirectURI(int port);

// AUTH/oauth/authorize?client_id=...&code_challenge=...&code_challenge_method=S256
// &codex_cli_simplified_flow=true&id_token_add_organizations=true&originator=pi&redirect_uri=...
// &response_type=code&scope=openid+profile+email+offline_access&state=...  (keys ascending).
std::string AuthorizationURL(std::string_view auth_url, std::string_view code_challenge,
                             std::string_view state, std::string_view redirect_uri);

using FormFields = std::vector<std::pair<std::string, std::string>>;
// grant_type=authorization_code, client_id, code, code_verifier, redirect_uri.
FormFields ExchangeCodeFields(std::string_view code, std::string_view verifier,
                              std::string_view redirect_uri);
// grant_type=refresh_token, refresh_token, client_id.
FormFields RefreshFields(std::string_view refresh_token);

struct TokenAnswer {
  std::string AccessToken;
  std::string RefreshToken;
  int64_t ExpiresIn = 0;  // seconds
};
constexpr auto JsonFields(std::type_identity<TokenAnswer>) {
  using base::JsonField;
  return std::tuple{JsonField("access_token", &TokenAnswer::AccessToken),
                    JsonField("refresh_token", &TokenAnswer::RefreshToken),
                    JsonField("expires_in", &TokenAnswer::ExpiresIn)};
}
// {"access_token","refresh_token","expires_in"}: fails when it does not decode, a token is empty
// or expires_in is not above 0.
base::Result<TokenAnswer> ParseTokenAnswer(std::string_view body);

// The moment a token of this lifetime, received at now, expires (in UTC). Lifetimes beyond a
// century are taken as a century, so that no answer can overflow the clock.
base::Time TokenExpiry(base::Time now, int64_t expires_in);

// The "chatgpt_account_id" inside the access token's claim kAuthClaim; the token's signature is not
// checked. "invalid jwt" when it is not three dot-separated parts, "chatgpt account id missing"
// when the claim or the ID is absent or empty.
base::Result<std::string> ExtractAccountID(std::string_view access_token);

struct DeviceCodeAnswer {
  std::string DeviceAuthID;
  std::string UserCode;
  base::Duration Interval{};  // between polls; read by hand (a number or text holding one)
};
constexpr auto JsonFields(std::type_identity<DeviceCodeAnswer>) {
  using base::JsonField;
  return std::tuple{JsonField("device_auth_id", &DeviceCodeAnswer::DeviceAuthID),
                    JsonField("user_code", &DeviceCodeAnswer::UserCode)};
}
// {"device_auth_id","user_code","interval"}; interval is a JSON number or text holding one, in
// seconds (fractions allowed); missing or not positive gives default_interval; intervals beyond a
// day are taken as a day. Fails when it does not decode or the ID or the code is empty.
base::Result<DeviceCodeAnswer> ParseDeviceCodeAnswer(std::string_view body, base::Duration default_interval);

struct DevicePollAnswer {
  std::string AuthorizationCode;
  std::string CodeVerifier;
};
constexpr auto JsonFields(std::type_identity<DevicePollAnswer>) {
  using base::JsonField;
  return std::tuple{JsonField("authorization_code", &DevicePollAnswer::AuthorizationCode),
                    JsonField("code_verifier", &DevicePollAnswer::CodeVerifier)};
}
// {"authorization_code","code_verifier"}: fails when it does not decode or either is empty.
base::Result<DevicePollAnswer> ParseDevicePollAnswer(std::string_view body);

}  // namespace velmar::openaicodex

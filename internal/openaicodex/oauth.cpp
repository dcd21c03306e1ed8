/*
 * Builds the addresses and form fields sent to the sign-in service and decodes what it answers. In
 * the browser sign-in, the redirect address goes into AuthorizationURL and again into
 * ExchangeCodeFields, and ParseTokenAnswer reads the resulting tokens; TokenExpiry and
 * ExtractAccountID then derive the expiry moment and the account from them. The device sign-in has
 * its own two decoders. All decoders first pass through QuietObject, which accepts JSON objects
 * only, and they check the required members after decoding.
 */
#include "internal/openaicodex/oauth.h"

#include <chrono>
#include <cmath>

#include "internal/base/base64.h"
#include "internal/base/json.h"
#include "internal/httpclient/url.h"
#include "internal/openaicodex/encoding.h"
#include "internal/openaicodex/errors.h"

namespace velmar::openaicodex {
namespace {

// The fixed label what names the answer in errors, so the body itself need not be quoted.
base::Result<base::Json> QuietObject(std::string_view what, std::string_view body) {
  VELMAR_ASSIGN_OR_RETURN(base::Json j, ParseQuietJson(what, body));
  if (!j.is_object()) return base::Fail(std::string(what) + ": not a JSON object");
  return j;
}

}  // namespace

std::string CallbackRedirectURI(int port) {
  return "http://localhost:" + std::to_string(port) + std::string(kCallbackPath);
}

// The challenge must come from the verifier later given to ExchangeCodeFields: with S256 the
// service hashes that verifier and compares. It also expects the same redirect_uri in both steps.
std::string AuthorizationURL(std::string_view auth_url, std::string_view code_challenge,
                             std::string_view state, std::string_view redirect_uri) {
  return std::string(auth_url) + "/oauth/authorize?" +
         httpclient::FormEncode({{"client_id", std::string(kClientID)},
                     {"code_challenge", std::string(code_challenge)},
                     {"code_challenge_method", "S256"},
                     {"codex_cli_simplified_flow", "true"},
                     {"id_token_add_organizations", "true"},
                     {"originator", "pi"},
                     {"redirect_uri", std::string(redirect_uri)},
                     {"response_type", "code"},
                     {"scope", "openid profile email offline_access"},
                     {"state", std::string(state)}});
}

FormFields ExchangeCodeFields(std::string_view code, std::string_view verifier,
                              std::string_view redirect_uri) {
  return {{"grant_type", "authorization_code"},
          {"client_id", std::string(kClientID)},
          {"code", std::string(code)},
          {"code_verifier", std::string(verifier)},
          {"redirect_uri", std::string(redirect_uri)}};
}

FormFields RefreshFields(std::string_view refresh_token) {
  return {{"grant_type", "refresh_token"},
          {"refresh_token", std::string(refresh_token)},
          {"client_id", std::string(kClientID)}};
}

base::Result<TokenAnswer> ParseTokenAnswer(std::string_view body) {
  VELMAR_ASSIGN_OR_RETURN(base::Json j, QuietObject("token answer", body));
  TokenAnswer a;
  VELMAR_TRY(base::FromJson(j, a));
  if (a.AccessToken.empty()) return base::Fail("token answer has no access_token");
  if (a.RefreshToken.empty()) return base::Fail("token answer has no refresh_token");
  if (a.ExpiresIn <= 0) return base::Fail("token answer has no positive expires_in");
  return a;
}

base::Time TokenExpiry(base::Time now, int64_t expires_in) {
  // 3,153,600,000 seconds, too many for 32 bits. Only the upper end is limited here;
  // ParseTokenAnswer has already refused lifetimes of zero or less.
  constexpr int64_t kCentury = int64_t{100} * 365 * 24 * 3600;
  return now.UTC().Add(std::chrono::seconds(std::min(expires_in, kCentury)));
}

base::Result<std::string> ExtractAccountID(std::string_view access_token) {
  const size_t first = access_token.find('.');
  // The npos check matters: npos + 1 wraps to 0, and the search would start again at the
  // beginning.
  const size_t second = first == std::string_view::npos ? first : access_token.find('.', first + 1);
  if (first == std::string_view::npos || second == std::string_view::npos ||
      access_token.find('.', second + 1) != std::string_view::npos) {
    return base::Fail("invalid jwt");
  }
  // The middle part lies between the two dots: in "aa.bbb.c" they are at 2 and 6, so 3 characters
  // are taken from position 3.
  VELMAR_ASSIGN_OR_RETURN(std::string payload,
                          base::Base64URLDecode(access_token.substr(first + 1, second - first - 1)));
  VELMAR_ASSIGN_OR_RETURN(base::Json claims, QuietObject("jwt payload", payload));
  auto claim = claims.find(std::string(kAuthClaim));
  if (claim == claims.end() || !claim->is_object()) return base::Fail("chatgpt account id missing");
  auto id = claim->find("chatgpt_account_id");
  // The type is tested before get_ref, which needs a string; a numeric ID counts as missing.
  if (id == claim->end() || !id->is_string() || id->get_ref<const std::string&>().empty()) {
    return base::Fail("chatgpt account id missing");
  }
  return id->get<std::string>();
}

base::Result<DeviceCodeAnswer> ParseDeviceCodeAnswer(std::string_view body, base::Duration default_interval) {
  VELMAR_ASSIGN_OR_RETURN(base::Json j, QuietObject("device code answer", body));
  DeviceCodeAnswer a;
  VELMAR_TRY(base::FromJson(j, a));
  double seconds = 0;
  // A missing or null interval leaves seconds at 0, which selects the default below.
  if (auto it = j.find("interval"); it != j.end() && !it->is_null()) {
    if (it->is_number()) {
      seconds = it->get<double>();
    } else if (it->is_string()) {
      // Text must hold exactly one JSON number, nothing around it.
      const std::string& text = it->get_ref<const std::string&>();
      auto number = ParseQuietJson("device code interval", text);
      // JSON allows whitespace around a value, so " 5" would parse; the search for blanks refuses
      // it. "5" and "2.5" pass.
      if (!number || !number->is_number() || text.find_first_of(" \t\r\n") != std::string::npos) {
        return base::Fail("json: field \"interval\" holds no number");
      }
      seconds = number->get<double>();
    } else {
      return base::Fail("json: field \"interval\" is not a number");
    }
  }
  if (a.DeviceAuthID.empty()) return base::Fail("device code answer has no device_auth_id");
  if (a.UserCode.empty()) return base::Fail("device code answer has no user_code");
  constexpr double kDay = 24 * 3600;
  if (!(seconds > 0)) {
    a.Interval = default_interval;
  } else {
    // The limit is applied while the value is still a double, because converting a huge one to the
    // integer duration would overflow: 1e30 becomes 86,400 seconds, while 2.5 keeps its fraction
    // as far as Duration can hold it.
    a.Interval =
        std::chrono::duration_cast<base::Duration>(std::chrono::duration<double>(std::min(seconds, kDay)));
  }
  return a;
}

base::Result<DevicePollAnswer> ParseDevicePollAnswer(std::string_view body) {
  VELMAR_ASSIGN_OR_RETURN(base::Json j, QuietObject("device poll answer", body));
  DevicePollAnswer a;
  VELMAR_TRY(base::FromJson(j, a));
  // Here the verifier arrives with the code instead of being made locally, and the code exchange
  // needs both.
  if (a.AuthorizationCode.empty() || a.CodeVerifier.empty()) {
    return base::Fail("device poll answer lacks authorization_code or code_verifier");
  }
  return a;
}

}  // namespace velmar::openaicodex

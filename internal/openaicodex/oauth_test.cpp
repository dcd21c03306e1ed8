#include "internal/openaicodex/oauth.h"

#include <gtest/gtest.h>

#include "internal/base/base64.h"
#include "internal/httpclient/url.h"
#include "internal/openaicodex/encoding.h"

namespace velmar::openaicodex {
namespace {

using namespace std::chrono_literals;

std::string Jwt(std::string_view payload_json) {
  return base::Base64URLEncode(R"({"alg":"none"})") + "." + base::Base64URLEncode(payload_json) + ".sig";
}

TEST(AuthorizationURL, TheExactAddress) {
  EXPECT_EQ(AuthorizationURL("https://auth.example", "CHAL", "0123abcd", CallbackRedirectURI(1455)),
            "https://auth.example/oauth/authorize?client_id=app_EMoamEEZ73f0CkXaXp7hrann&code_challenge=CHAL"
            "&code_challenge_method=S256&codex_cli_simplified_flow=true&id_token_add_organizations=true"
            "&originator=pi&redirect_uri=http%3A%2F%2Flocalhost%3A1455%2Fauth%2Fcallback&response_type=code"
            "&scope=openid+profile+email+offline_access&state=0123abcd");
  EXPECT_EQ(kClientID.size(), 28u);
}

TEST(TokenForms, CarryTheGrantAndTheClient) {
  EXPECT_EQ(httpclient::FormEncode(ExchangeCodeFields("c0de", "ver", "http://localhost:1455/auth/callback")),
            "client_id=app_EMoamEEZ73f0CkXaXp7hrann&code=c0de&code_verifier=ver&grant_type=authorization_code"
            "&redirect_uri=http%3A%2F%2Flocalhost%3A1455%2Fauth%2Fcallback");
  EXPECT_EQ(httpclient::FormEncode(RefreshFields("rt")),
            "client_id=app_EMoamEEZ73f0CkXaXp7hrann&grant_type=refresh_token&refresh_token=rt");
}

TEST(ExtractAccountID, Cases) {
  struct Case {
    std::string name, token, want, error;
  };
  const std::vector<Case> cases = {
      {"account in the claim", Jwt(R"({"https://api.openai.com/auth":{"chatgpt_account_id":"acc-1"}})"),
       "acc-1", ""},
      {"two parts", "aaa.bbb", "", "invalid jwt"},
      {"four parts", "a.b.c.d", "", "invalid jwt"},
      {"no claim", Jwt(R"({"sub":"x"})"), "", "chatgpt account id missing"},
      {"claim not an object", Jwt(R"({"https://api.openai.com/auth":"acc"})"), "",
       "chatgpt account id missing"},
      {"empty id", Jwt(R"({"https://api.openai.com/auth":{"chatgpt_account_id":""}})"), "",
       "chatgpt account id missing"},
      {"payload not base64", "a.!!!.c", "", "illegal base64 data at input byte 0"},
      {"payload not JSON", "a." + base::Base64URLEncode("secret-ish") + ".c", "",
       "jwt payload: invalid JSON at byte 1"},
  };
  for (const auto& c : cases) {
    auto got = ExtractAccountID(c.token);
    if (c.error.empty()) {
      ASSERT_TRUE(got) << c.name << ": " << got.error().Text();
      EXPECT_EQ(*got, c.want) << c.name;
    } else {
      ASSERT_FALSE(got) << c.name;
      EXPECT_EQ(got.error().Text(), c.error) << c.name;
    }
  }
}

TEST(ParseTokenAnswer, Cases) {
  struct Case {
    std::string name, body;
    bool ok;
  };
  const std::vector<Case> cases = {
      {"whole", R"({"access_token":"a","refresh_token":"r","expires_in":3600,"token_type":"bearer"})", true},
      {"expires_in 0", R"({"access_token":"a","refresh_token":"r","expires_in":0})", false},
      {"expires_in negative", R"({"access_token":"a","refresh_token":"r","expires_in":-5})", false},
      {"expires_in missing", R"({"access_token":"a","refresh_token":"r"})", false},
      {"expires_in a fraction", R"({"access_token":"a","refresh_token":"r","expires_in":1.5})", false},
      {"no refresh token", R"({"access_token":"a","expires_in":60})", false},
      {"not JSON", R"({"access_token":"SECRET-TOKEN)", false},
  };
  for (const auto& c : cases) {
    auto got = ParseTokenAnswer(c.body);
    EXPECT_EQ(got.has_value(), c.ok) << c.name;
    if (!got) {
      EXPECT_EQ(got.error().Text().find("SECRET"), std::string::npos) << got.error().Text();
    }
  }
}

TEST(TokenExpiry, IsNowPlusTheLifetimeInUTCAndNeverOverflows) {
  const base::Time now = base::Time::FromUnix(1767225600, 0, 3600);
  EXPECT_EQ(TokenExpiry(now, 3600).FormatRFC3339Nano(), "2026-01-01T01:00:00Z");
  EXPECT_EQ(TokenExpiry(now, std::numeric_limits<int64_t>::max()).FormatRFC3339Nano().substr(0, 4), "2125");
}

TEST(ParseDeviceCodeAnswer, IntervalCases) {
  struct Case {
    std::string name, interval_json;
    std::optional<base::Duration> want;  // nullopt: the answer is refused
  };
  const std::vector<Case> cases = {
      {"missing", "", 5s},
      {"zero", "0", 5s},
      {"negative", "-3", 5s},
      {"whole seconds", "7", 7s},
      {"fraction", "2.5", 2500ms},
      {"number as text", R"("3")", 3s},
      {"fraction as text", R"("0.25")", 250ms},
      {"null", "null", 5s},
      {"text that is no number", R"("soon")", std::nullopt},
      {"a list", "[1]", std::nullopt},
      {"more than a day", "1e12", 24h},
  };
  for (const auto& c : cases) {
    std::string body = R"({"device_auth_id":"dev-1","user_code":"ABCD-1234")";
    if (!c.interval_json.empty()) body += R"(,"interval":)" + c.interval_json;
    body += "}";
    auto got = ParseDeviceCodeAnswer(body, 5s);
    if (!c.want) {
      EXPECT_FALSE(got) << c.name;
      continue;
    }
    ASSERT_TRUE(got) << c.name << ": " << got.error().Text();
    EXPECT_EQ(got->Interval, *c.want) << c.name;
    EXPECT_EQ(got->DeviceAuthID, "dev-1");
    EXPECT_EQ(got->UserCode, "ABCD-1234");
  }
}

TEST(ParseDeviceCodeAnswer, NeedsTheIDAndTheCode) {
  EXPECT_FALSE(ParseDeviceCodeAnswer(R"({"user_code":"X"})", 5s));
  EXPECT_FALSE(ParseDeviceCodeAnswer(R"({"device_auth_id":"d","user_code":""})", 5s));
  EXPECT_FALSE(ParseDeviceCodeAnswer("<html>", 5s));
}

TEST(ParseDevicePollAnswer, NeedsBothValues) {
  EXPECT_TRUE(ParseDevicePollAnswer(R"({"authorization_code":"c","code_verifier":"v","extra":1})"));
  EXPECT_FALSE(ParseDevicePollAnswer(R"({"authorization_code":"c"})"));
  EXPECT_FALSE(ParseDevicePollAnswer(R"({"authorization_code":"c","code_verifier":5})"));
  EXPECT_FALSE(ParseDevicePollAnswer(""));
}

}  // namespace
}  // namespace velmar::openaicodex

#include "internal/observability/secret_text.h"

#include <gtest/gtest.h>

#include "tests/support/secret_samples.h"

namespace velmar::observability {
namespace {

TEST(WithoutSecrets, EveryKnownFormatBecomesTheMarker) {
  for (const testsupport::SecretSample& sample : testsupport::kSecretSamples) {
    const std::string scrubbed = WithoutSecrets(sample.text);
    EXPECT_EQ(scrubbed.find(sample.secret), std::string::npos) << sample.format << ": " << scrubbed;
    EXPECT_NE(scrubbed.find(kRedacted), std::string::npos) << sample.format << ": " << scrubbed;
  }
}

TEST(WithoutSecrets, SecretsBecomeTheMarkerAndTheRestStays) {
  struct Case {
    std::string text;
    std::string want;
  } cases[] = {
      {"key sk-proj-CANARY0123456789abcdef here", "key [已脱敏] here"},
      {"token ghp_abcdefghijklmnopqrstuvwxyz0123456789 and github_pat_11AAAAAAA0aaaaaaaa",
       "token [已脱敏] and [已脱敏]"},
      {"Authorization: Bearer abc.def-ghi", "Authorization: [已脱敏]"},
      {"xoxb-1234567890-abcdef", "[已脱敏]"},
      {"api_key=abc123; next", "[已脱敏]; next"},
      {"PASSWORD : hunter2, ok", "[已脱敏], ok"},
      {R"({"access_token": "x\"y", "name": "kept"})", R"({"access_token": "[已脱敏]", "name": "kept"})"},
      {"board task-0123456789abcdef01234567 stays", "board task-0123456789abcdef01234567 stays"},
      {"the sk- prefix alone, /home/me/project and https://example.com/?q=1 stay",
       "the sk- prefix alone, /home/me/project and https://example.com/?q=1 stay"},
      // The block goes from its BEGIN line to its END line, and to the end of a text cut before it.
      {"a\n-----BEGIN EC PRIVATE KEY-----\nMHcCAQEE\n-----END EC PRIVATE KEY-----\nb", "a\n[已脱敏]\nb"},
      {"cut: -----BEGIN PRIVATE KEY-----\nMIIEvQIBADAN", "cut: [已脱敏]"},
      {"AKIAZ7QOLX5RSAMPLE42", "[已脱敏]"},
      // Shapes that only look alike stay: lower-case key IDs, a public key, a longer hexadecimal
      // name, the opening of a JSON Web Token alone, a "tvly-" with too little after it.
      {"akiaz7qolx5rsample42 stays", "akiaz7qolx5rsample42 stays"},
      {"-----BEGIN PUBLIC KEY-----\nMFkw\n-----END PUBLIC KEY-----",
       "-----BEGIN PUBLIC KEY-----\nMFkw\n-----END PUBLIC KEY-----"},
      {"3f9a0c1e7b2d48a6c5e4f3a2b1c0d9e8aa.Rk7TmQ2xWv9LsN4p",
       "3f9a0c1e7b2d48a6c5e4f3a2b1c0d9e8aa.Rk7TmQ2xWv9LsN4p"},
      {"eyJhbGciOiJIUzI1NiJ9 alone", "eyJhbGciOiJIUzI1NiJ9 alone"},
      {"tvly-short", "tvly-short"},
  };
  for (const Case& c : cases) EXPECT_EQ(WithoutSecrets(c.text), c.want) << c.text;
}

}  // namespace
}  // namespace velmar::observability

/*
 * Checks tokens by making and validating them, credentialHash against a known SHA-256 digest, and
 * IsUUID against accepted and refused spellings.
 */
#include "internal/cloudnode/tokens.h"
#include "internal/base/base64.h"

#include <gtest/gtest.h>

namespace velmar::cloudnode {
namespace {

TEST(Tokens, RandomTokenIsPrefixAndFortyThreeURLSafeCharacters) {
  const std::string a = randomToken(kNodeSecretPrefix);
  const std::string b = randomToken(kNodeSecretPrefix);
  // 4 characters of prefix plus 43: 32 bytes are 256 bits, and at 6 bits a character 42 characters
  // hold only 252.
  EXPECT_EQ(a.size(), 47u);
  EXPECT_TRUE(a.starts_with("ovn_"));
  EXPECT_NE(a, b);
  EXPECT_TRUE(validToken(a, kNodeSecretPrefix));
  EXPECT_FALSE(validToken(a, kDeviceCodePrefix));
}

// The refused cases include one byte too few, one too many, padding, a character outside the
// alphabet at the right length, a missing prefix and a prefix with nothing after it.
TEST(Tokens, ValidTokenWantsExactlyThirtyTwoBytes) {
  const std::string bytes31(31, 'x'), bytes32(32, 'x'), bytes33(33, 'x');
  const struct {
    std::string text;
    bool valid;
  } kCases[] = {
      {"ovd_" + base::Base64URLEncode(bytes32), true},
      {"ovd_" + base::Base64URLEncode(bytes31), false},
      {"ovd_" + base::Base64URLEncode(bytes33), false},
      {"ovd_" + base::Base64Encode(bytes32), false},  // padded
      {"ovd_" + base::Base64URLEncode(bytes32).substr(1) + "!", false},
      {base::Base64URLEncode(bytes32), false},
      {"ovd_", false},
  };
  for (const auto& c : kCases) EXPECT_EQ(validToken(c.text, kDeviceCodePrefix), c.valid) << c.text;
}

TEST(Tokens, CredentialHashIsUnpaddedBase64URLOfSHA256) {
  // SHA-256("abc") = ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad
  EXPECT_EQ(credentialHash("abc"), "undOs94Em-bLSBSsHq1nD8ZYTaSYD7hrdCO_NaMGEv1");
  // The digest is 32 bytes whatever the input's length, so a 47-character secret also gives 43
  // characters.
  EXPECT_EQ(credentialHash(randomToken(kNodeSecretPrefix)).size(), 43u);
}

TEST(Tokens, UUIDForms) {
  for (std::string_view text : {"6f1c2a4e-8b3d-4c5e-9f70-0123456789ab", "{6F1C2A4E-8B3D-4C5E-9F70-0123456789AB}",
                                "urn:uuid:6f1c2a4e-8b3d-4c5e-9f70-0123456789ab", "6f1c2a4e8b3d4c5e9f700123456789ab"}) {
    EXPECT_TRUE(IsUUID(text)) << text;
  }
  // Besides empty and unrelated text, these are a UUID one digit short, one with "_" in a hyphen's
  // place and one ending in "g", which is not hexadecimal.
  for (std::string_view text : {"", "binding-1", "6f1c2a4e-8b3d-4c5e-9f70-0123456789a", "6f1c2a4e-8b3d-4c5e-9f70_0123456789ab",
                                "6f1c2a4e-8b3d-4c5e-9f70-0123456789ag"}) {
    EXPECT_FALSE(IsUUID(text)) << text;
  }
}

}  // namespace
}  // namespace velmar::cloudnode

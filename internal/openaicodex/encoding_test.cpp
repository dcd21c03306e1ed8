#include "internal/openaicodex/encoding.h"

#include <gtest/gtest.h>

#include <set>

namespace velmar::openaicodex {
namespace {

TEST(PKCE, ChallengeIsTheS256OfTheVerifier) {
  // The example of RFC 7636, appendix B.
  EXPECT_EQ(PKCEChallenge("dBjftJeZ4CVP-mB92K27uhbUJU1p1r_wW1gFWFOEjXk"),
            "E9Melhoa2OwvFrEMTJguCHaoeK1t8URWbuGJSstw-cM");
}

TEST(PKCE, FreshVerifiersAre43CharactersAndDiffer) {
  std::set<std::string> seen;
  for (int i = 0; i < 20; ++i) {
    auto p = GeneratePKCE(SystemRandom());
    ASSERT_TRUE(p);
    EXPECT_EQ(p->Verifier.size(), 43u);
    EXPECT_EQ(p->Challenge, PKCEChallenge(p->Verifier));
    seen.insert(p->Verifier);
  }
  EXPECT_EQ(seen.size(), 20u);
}

TEST(PKCE, RandomSourceFailureIsReported) {
  RandomSource broken = [](void*, size_t) -> base::Status { return base::Fail("entropy gone"); };
  auto p = GeneratePKCE(broken);
  ASSERT_FALSE(p);
  EXPECT_EQ(p.error().Text(), "entropy gone");
  EXPECT_FALSE(RandomHex(broken, 12));
}

TEST(RandomHex, IsLowerCaseHexOfTwiceTheLength) {
  RandomSource fixed = [](void* out, size_t n) -> base::Status {
    for (size_t i = 0; i < n; ++i) static_cast<unsigned char*>(out)[i] = static_cast<unsigned char>(0xA0 + i);
    return base::Ok();
  };
  auto hex = RandomHex(fixed, 3);
  ASSERT_TRUE(hex);
  EXPECT_EQ(*hex, "a0a1a2");
  auto id = RandomHex(SystemRandom(), 12);
  ASSERT_TRUE(id);
  EXPECT_EQ(id->size(), 24u);
  EXPECT_EQ(id->find_first_not_of("0123456789abcdef"), std::string::npos);
}

}  // namespace
}  // namespace velmar::openaicodex

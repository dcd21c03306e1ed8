/*
 * Checks the built-in key table and the decoding of key text, with both accepted and refused
 * input.
 */
#include "internal/plugins/trusted_publishers.h"

#include <gtest/gtest.h>

namespace velmar::plugins {
namespace {

TEST(TrustedPublishers, TheBuildTrustsOneKey) {
  const TrustedKeys keys = defaultTrustedPublishers();
  ASSERT_EQ(keys.size(), 1u);
  EXPECT_EQ(keys.begin()->first, "velmar-official-1");
  EXPECT_EQ(keys.begin()->second.size(), 32u);
}

TEST(TrustedPublishers, KeyText) {
  // The space and newline around the text must not count against it.
  auto key = publicKeyFromBase64(" AAECAwQFBgcICQoLDA0ODxAREhMUFRYXGBkaGxwdHh8= \n");
  ASSERT_TRUE(key) << key.error().Text();
  EXPECT_EQ(static_cast<unsigned char>((*key)[31]), 31u);
  // Besides the empty text, these lack padding, decode to 31 bytes, hold an inner space or run on
  // past the padding.
  for (const char* bad :
       {"", "AAECAwQFBgcICQoLDA0ODxAREhMUFRYXGBkaGxwdHh8",
        "AAECAwQFBgcICQoLDA0ODxAREhMUFRYXGBkaGxwdHg==", "AAECAwQFBgcICQoLDA0O DxAREhMUFRYXGBkaGxwdHh8=",
        "AAECAwQFBgcICQoLDA0ODxAREhMUFRYXGBkaGxwdHh8=AAAA"}) {
    auto refused = publicKeyFromBase64(bad);
    ASSERT_FALSE(refused) << bad;
    EXPECT_EQ(refused.error().Text(), "Velmar 官方插件公钥无效");
  }
}

}  // namespace
}  // namespace velmar::plugins

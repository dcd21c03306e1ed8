#include "internal/openaicodex/credential.h"

#include <gtest/gtest.h>

#include "internal/openaicodex/errors.h"
#include "internal/platform/memory_credential_store.h"

namespace velmar::openaicodex {
namespace {

const auto kEntry = std::make_pair(std::string("velmar-go"), std::string("openai-codex"));

class KeyringStoreTest : public ::testing::Test {
 protected:
  std::shared_ptr<platform::MemoryCredentialStore> keyring_ =
      std::make_shared<platform::MemoryCredentialStore>();
  KeyringStore store_{keyring_};
  base::Context ctx_;
};

TEST_F(KeyringStoreTest, SavesOneEntryAsJsonInUTC) {
  auto expires = base::Time::ParseRFC3339("2030-01-02T11:04:05.5+08:00");
  ASSERT_TRUE(expires);
  ASSERT_TRUE(store_.Save(
      ctx_, {.AccessToken = "at", .RefreshToken = "rt", .ExpiresAt = *expires, .AccountID = "acc"}));
  auto entries = keyring_->Entries();
  ASSERT_EQ(entries.size(), 1u);
  EXPECT_EQ(
      entries.at(kEntry),
      R"({"accessToken":"at","refreshToken":"rt","expiresAt":"2030-01-02T03:04:05.5Z","accountId":"acc"})");
  auto back = store_.Load(ctx_);
  ASSERT_TRUE(back) << back.error().Text();
  EXPECT_EQ(back->AccessToken, "at");
  EXPECT_TRUE(back->ExpiresAt.Equal(*expires));
}

TEST_F(KeyringStoreTest, WhatCountsAsNoCredential) {
  struct Case {
    std::string name;
    std::optional<std::string> secret;  // nullopt: no entry
    bool not_found;
  };
  const std::vector<Case> cases = {
      {"no entry", std::nullopt, true},
      {"empty refresh token", R"({"accessToken":"at","refreshToken":"","expiresAt":"2030-01-01T00:00:00Z"})",
       true},
      {"no access token", R"({"refreshToken":"rt"})", true},
      {"not JSON", "at-rt-secret{", false},
      {"wrong kind", R"({"accessToken":7,"refreshToken":"rt"})", false},
  };
  for (const auto& c : cases) {
    ASSERT_TRUE(keyring_->Delete(ctx_, kEntry.first, kEntry.second));
    if (c.secret) {
      ASSERT_TRUE(keyring_->Set(ctx_, kEntry.first, kEntry.second, *c.secret));
    }
    auto got = store_.Load(ctx_);
    ASSERT_FALSE(got) << c.name;
    EXPECT_EQ(got.error().Is(ErrCodexCredentialNotFound), c.not_found)
        << c.name << ": " << got.error().Text();
    if (c.secret) {
      EXPECT_EQ(got.error().Text().find("secret"), std::string::npos) << got.error().Text();
    }
  }
}

TEST_F(KeyringStoreTest, DeleteOfAMissingEntrySucceeds) {
  EXPECT_TRUE(store_.Delete(ctx_));
  ASSERT_TRUE(store_.Save(ctx_, {.AccessToken = "at", .RefreshToken = "rt"}));
  EXPECT_TRUE(store_.Delete(ctx_));
  EXPECT_TRUE(keyring_->Entries().empty());
}

}  // namespace
}  // namespace velmar::openaicodex

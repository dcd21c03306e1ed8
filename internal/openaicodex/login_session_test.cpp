#include "internal/openaicodex/login_session.h"

#include <gtest/gtest.h>

#include "internal/base/json.h"

namespace velmar::openaicodex {
namespace {

TEST(AccountIDHint, ShortensOnlyIDsLongerThanEightBytes) {
  const std::vector<std::pair<std::string, std::string>> cases = {{"", ""},
                                                                  {"abcd", "abcd"},
                                                                  {"12345678", "12345678"},
                                                                  {"123456789", "1234…6789"},
                                                                  {"acct-0123456789", "acct…6789"}};
  for (const auto& [id, hint] : cases) EXPECT_EQ(AccountIDHint(id), hint) << id;
}

TEST(LoginSession, PendingRecordCarriesTheZeroCompletionTime) {
  LoginSession s;
  s.ID = "0123456789abcdef01234567";
  s.Method = std::string(kLoginDeviceCode);
  s.State = std::string(kLoginPending);
  s.VerificationURL = "https://auth.example/codex/device";
  s.UserCode = "ABCD-EFGH";
  s.CreatedAt = base::Time::FromUnix(1767225600, 0, 0);
  EXPECT_EQ(base::ToJsonText(s),
            R"({"id":"0123456789abcdef01234567","method":"device_code","state":"pending",)"
            R"("verificationUrl":"https://auth.example/codex/device","userCode":"ABCD-EFGH",)"
            R"("createdAt":"2026-01-01T00:00:00Z","completedAt":"0001-01-01T00:00:00Z"})");
}

TEST(Status, ZeroValueJson) {
  EXPECT_EQ(base::ToJsonText(Status{}),
            R"({"available":false,"authenticated":false,"rateLimits":{"updatedAt":"0001-01-01T00:00:00Z"}})");
}

}  // namespace
}  // namespace velmar::openaicodex

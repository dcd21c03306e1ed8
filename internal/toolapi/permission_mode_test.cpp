/*
 * Runs a table of mode strings through both functions, which have to agree on each row.
 */
#include "internal/toolapi/permission_mode.h"

#include <gtest/gtest.h>

namespace velmar::toolapi {
namespace {

TEST(PermissionModeTest, OnlyDefaultStaysDefault) {
  // Blanks around "default" are dropped, but another letter case makes it a different mode and so
  // full access.
  const struct {
    const char* mode;
    const char* want;
  } cases[] = {{"default", "default"},     {"  default\t", "default"}, {"", "full_access"},
               {"Default", "full_access"}, {"DEFAULT", "full_access"}, {"full_access", "full_access"},
               {"ask", "full_access"}};
  for (const auto& c : cases) {
    EXPECT_EQ(NormalizeToolPermissionMode(c.mode), c.want) << c.mode;
    EXPECT_EQ(IsFullAccess(c.mode), std::string_view(c.want) == "full_access") << c.mode;
  }
}

}  // namespace
}  // namespace velmar::toolapi

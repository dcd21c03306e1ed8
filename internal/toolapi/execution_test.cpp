/*
 * Runs FullAccessEnabled over a table of modes: whitespace around "default" is ignored but case
 * counts, so "\tdefault\n" withholds full access, while "Default", "default_x" and an empty mode
 * all grant it.
 */
#include "internal/toolapi/execution.h"

#include <gtest/gtest.h>

namespace velmar::toolapi {
namespace {

TEST(ExecutionTest, FullAccessUnlessTheModeIsExactlyDefault) {
  const struct {
    const char* mode;
    bool full_access;
  } cases[] = {
      {"default", false},    {" default ", false}, {"\tdefault\n", false}, {"", true}, {"Default", true},
      {"full_access", true}, {"x", true},          {"default_x", true},
  };
  for (const auto& c : cases) {
    Execution execution;
    execution.ToolPermissionMode = c.mode;
    EXPECT_EQ(execution.FullAccessEnabled(), c.full_access) << '"' << c.mode << '"';
  }
}

}  // namespace
}  // namespace velmar::toolapi

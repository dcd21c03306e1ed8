/*
 * Runs tables of environment lists through the two list functions and compares whole vectors, so
 * the order of the entries is checked as well as their content. Each row carries a sentence that
 * is printed when it fails.
 */
#include "internal/platform/environment_list.h"

#include <gtest/gtest.h>

namespace velmar::platform {
namespace {

using Env = std::vector<std::string>;

TEST(EnvironmentList, LastOfEachNameByTheNameRule) {
  struct Case {
    const char* what;
    Env entries;
    EnvNameCase names;
    Env want;
  };
  // In the per-drive row "=C:" and "=c:" are one name under the Windows rule. Its last entry
  // stands third, so the first is dropped and "=D:" moves to the front.
  for (const Case& c : std::vector<Case>{
           {"Windows: Path and PATH are one name, the later winning in its place",
            {"Path=C:\\old", "HOME=h", "PATH=C:\\new"}, EnvNameCase::kIgnoreCase, {"HOME=h", "PATH=C:\\new"}},
           {"Windows: the earlier spelling wins when it comes later", {"PATH=a", "Path=b"}, EnvNameCase::kIgnoreCase,
            {"Path=b"}},
           {"elsewhere: Path and PATH are two names", {"Path=a", "PATH=b"}, EnvNameCase::kExact, {"Path=a", "PATH=b"}},
           {"a repeated exact name keeps its last value", {"A=1", "B=2", "A=3"}, EnvNameCase::kExact, {"B=2", "A=3"}},
           {"per-drive folders keep their leading =", {"=C:=C:\\x", "=D:=D:\\y", "=c:=C:\\z"}, EnvNameCase::kIgnoreCase,
            {"=D:=D:\\y", "=c:=C:\\z"}},
           {"an empty value counts", {"A=1", "A="}, EnvNameCase::kExact, {"A="}},
       }) {
    EXPECT_EQ(LastOfEachName(c.entries, c.names), c.want) << c.what;
  }
}

TEST(EnvironmentList, SystemRootIsAddedWhenMissing) {
  struct Case {
    const char* what;
    Env env;
    Env want;
  };
  // The value handed in is "C:\Windows" for every row, so a result that still says "D:\Win" or has
  // an empty value shows that an existing entry was not replaced.
  for (const Case& c : std::vector<Case>{
           {"missing: the program's own value is added", {"PATH=C:\\bin"}, {"PATH=C:\\bin", "SYSTEMROOT=C:\\Windows"}},
           {"an empty list gains it too", {}, {"SYSTEMROOT=C:\\Windows"}},
           {"present in any case: kept as it is", {"SystemRoot=D:\\Win", "A=1"}, {"SystemRoot=D:\\Win", "A=1"}},
           {"present and empty: kept", {"SYSTEMROOT="}, {"SYSTEMROOT="}},
           {"a name that only begins so does not count", {"SYSTEMROOTX=1"}, {"SYSTEMROOTX=1", "SYSTEMROOT=C:\\Windows"}},
       }) {
    EXPECT_EQ(WithSystemRoot(c.env, "C:\\Windows"), c.want) << c.what;
  }
}

}  // namespace
}  // namespace velmar::platform

/*
 * Follows one child through running, killed but not yet collected, and collected, then judges
 * texts altered by hand. The order of the calls matters: AwaitProcessExit leaves the child a
 * zombie, which holds its ID until CollectExitedProcess frees it.
 */
#include "internal/platform/process_identity.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <unistd.h>

#include <string>

#include "internal/base/text.h"
#include "internal/platform/process.h"

namespace velmar::platform {
namespace {

TEST(ProcessIdentity, NamesARunningProcessUntilItHasEnded) {
  const std::string self = ProcessIdentity(::getpid());
  ASSERT_EQ(base::Split(self, ':').size(), 3u) << self;
  EXPECT_FALSE(ProcessIdentityGone(self));

  auto child = StartDetachedProcess({.program = "sleep", .args = {"600"}});
  ASSERT_TRUE(child) << child.error().Text();
  const std::string running = ProcessIdentity(*child);
  ASSERT_FALSE(running.empty());
  EXPECT_FALSE(ProcessIdentityGone(running));
  ASSERT_EQ(::kill(*child, SIGKILL), 0);
  AwaitProcessExit(*child);
  // The zombie is still listed with its old start time, so the answer here rests on the state 'Z'.
  EXPECT_TRUE(ProcessIdentityGone(running)) << "a killed child its parent has not collected yet";
  CollectExitedProcess(*child);
  EXPECT_TRUE(ProcessIdentityGone(running));
  EXPECT_EQ(ProcessIdentity(*child), "");
}

TEST(ProcessIdentity, AnotherStartOrBootIsAnotherProcessAndAnUnknownFormIsNeverGone) {
  const std::string self = ProcessIdentity(::getpid());
  const std::vector<std::string_view> parts = base::Split(self, ':');
  ASSERT_EQ(parts.size(), 3u) << self;
  const std::string pid(parts[1]);
  const std::string started(parts[2]);
  // Boot and ID still match, so the start time decides; one tick more, say 501 for 500, is enough.
  EXPECT_TRUE(
      ProcessIdentityGone(std::string(parts[0]) + ":" + pid + ":" + std::to_string(std::stoull(started) + 1)))
      << "the same ID, started at another time";
  EXPECT_TRUE(ProcessIdentityGone("00000000-0000-0000-0000-000000000000:" + pid + ":" + started))
      << "the same ID and start time in an earlier boot";
  const std::string longer = self + ":1";
  // "a:b:c" has three parts but no digits, ":1:2" has an empty boot, and longer has four parts.
  for (std::string_view unknown :
       {std::string_view(), std::string_view("memory-worker-abc"), std::string_view("a:b:c"),
        std::string_view(":1:2"), std::string_view(longer)}) {
    EXPECT_FALSE(ProcessIdentityGone(unknown)) << unknown;
  }
}

}  // namespace
}  // namespace velmar::platform

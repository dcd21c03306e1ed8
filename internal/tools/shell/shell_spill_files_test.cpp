#include "internal/tools/shell/shell_spill_files.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>

#include "internal/base/clock.h"
#include "internal/logging/logger.h"
#include "tests/support/scoped_env.h"
#include "tests/support/temp_dir.h"

namespace velmar::tools::shell {
namespace {

namespace fs = std::filesystem;
using testsupport::ScopedEnvVar;
using testsupport::TempDir;

const base::Time kNow = base::Time::FromUnix(1'750'000'000, 0);

// A file at path last modified at t.
void Touch(const std::string& path, base::Time t) {
  std::ofstream(path) << "output";
  const struct timespec times[2] = {{t.Unix(), 0}, {t.Unix(), 0}};
  ASSERT_EQ(::utimensat(AT_FDCWD, path.c_str(), times, AT_SYMLINK_NOFOLLOW), 0);
}

TEST(ShellSpillFilesTest, CreatesPrivateFilesNamedForTheShell) {
  TempDir dir;
  auto created = createShellSpillFile(dir.path().string());
  ASSERT_TRUE(created) << created.error().Text();
  const auto [fd, path] = *created;
  EXPECT_NE(::fcntl(fd, F_GETFD) & FD_CLOEXEC, 0) << "no command inherits it";
  ::close(fd);
  EXPECT_EQ(fs::path(path).parent_path(), dir.path());
  EXPECT_TRUE(fs::path(path).filename().string().starts_with("velmar-bash-"));
  EXPECT_EQ(fs::path(path).extension(), ".log");
  EXPECT_EQ(testsupport::FileMode(path), 0600u);
}

TEST(ShellSpillFilesTest, StartUpRemovesOnlyDayOldSpillFiles) {
  TempDir dir;
  ScopedEnvVar tmpdir("TMPDIR", dir.path().c_str());
  EXPECT_EQ(shellSpillFolder(), dir.path().string());
  const base::Time day_old = kNow.Add(-std::chrono::hours(25));
  const std::string stale = dir.File("velmar-bash-old.log");
  const std::string fresh = dir.File("velmar-bash-new.log");
  const std::string other = dir.File("velmar-terminal-old.state");
  const std::string link = dir.File("velmar-bash-link.log");
  Touch(stale, day_old);
  Touch(fresh, kNow.Add(-std::chrono::hours(23)));
  Touch(other, day_old);
  fs::create_symlink(other, link);
  Touch(link, day_old);

  base::ManualClock clock(kNow);
  RemoveStaleShellSpillFiles(logging::Logger(), clock);
  EXPECT_FALSE(fs::exists(stale));
  EXPECT_TRUE(fs::exists(fresh));
  EXPECT_TRUE(fs::exists(other));
  EXPECT_TRUE(fs::is_symlink(link)) << "a link is not followed nor removed";

  auto again = removeShellSpillFilesOlderThan(dir.path().string(), kNow);
  ASSERT_TRUE(again);
  EXPECT_EQ(*again, std::vector<std::string>{fresh});
}

TEST(ShellSpillFilesTest, AnUnreadableFolderIsAnError) {
  TempDir dir;
  auto removed = removeShellSpillFilesOlderThan(dir.File("missing"), kNow);
  ASSERT_FALSE(removed);
  EXPECT_EQ(removed.error().Text(), "open " + dir.File("missing") + ": no such file or directory");
}

}  // namespace
}  // namespace velmar::tools::shell

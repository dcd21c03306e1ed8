#include "internal/tools/shell/shell_spill_files.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>

#include "internal/base/clock.h"
#include "internal/logging/logger.h"
#include "internal/tools/shell/limited_output_capture.h"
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
  auto created = createShellSpillFile(dir.path().string(), 1024);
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

// A spill file of size bytes at path, last modified at t.
void Spill(const std::string& path, uint64_t size, base::Time t) {
  Touch(path, t);
  fs::resize_file(path, size);
  const struct timespec times[2] = {{t.Unix(), 0}, {t.Unix(), 0}};
  ASSERT_EQ(::utimensat(AT_FDCWD, path.c_str(), times, 0), 0);
}

TEST(ShellSpillFilesTest, TheOldestSpillFilesMakeRoomForANewOne) {
  // Spill files of 40, 30 and 20 bytes, the oldest first (names in another order), and a larger
  // file that is no spill file.
  const std::vector<std::string> by_age = {"velmar-bash-b.log", "velmar-bash-a.log", "velmar-bash-c.log"};
  const struct {
    uint64_t room;
    uint64_t total;
    size_t removed;  // the oldest this many
  } cases[] = {
      {10, 100, 0},   // 90 + 10 fits exactly
      {11, 100, 1},   // the oldest goes first, whatever its name
      {60, 100, 2},   // as many as it takes
      {200, 100, 3},  // a room beyond the total empties the folder
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.room);
    TempDir dir;
    for (size_t i = 0; i < by_age.size(); ++i) {
      Spill(dir.File(by_age[i]), 40 - 10 * i, kNow.Add(-std::chrono::hours(3 - static_cast<int>(i))));
    }
    Spill(dir.File("velmar-terminal.log"), 1000, kNow.Add(-std::chrono::hours(4)));
    std::vector<std::string> want;
    for (size_t i = 0; i < c.removed; ++i) want.push_back(dir.File(by_age[i]));

    auto removed = removeOldestShellSpillFiles(dir.path().string(), c.room, c.total);
    ASSERT_TRUE(removed) << removed.error().Text();
    EXPECT_EQ(*removed, want);
    for (size_t i = c.removed; i < by_age.size(); ++i) EXPECT_TRUE(fs::exists(dir.File(by_age[i])));
    EXPECT_TRUE(fs::exists(dir.File("velmar-terminal.log"))) << "only spill files are counted and removed";
  }
}

TEST(ShellSpillFilesTest, ANewSpillFileHasRoomForItsWholeBound) {
  TempDir dir;
  const std::string oldest = dir.File("velmar-bash-old.log");
  const std::string newer = dir.File("velmar-bash-new.log");
  Spill(oldest, 1, kNow.Add(-std::chrono::hours(2)));
  Spill(newer, kShellSpillTotalLimit - kShellSpillLimit, kNow.Add(-std::chrono::hours(1)));
  auto created = createShellSpillFile(dir.path().string(), kShellSpillLimit);
  ASSERT_TRUE(created) << created.error().Text();
  ::close(created->first);
  EXPECT_FALSE(fs::exists(oldest));
  EXPECT_TRUE(fs::exists(newer));
  EXPECT_TRUE(fs::exists(created->second));
}

TEST(ShellSpillFilesTest, AnUnreadableFolderIsAnError) {
  TempDir dir;
  auto removed = removeShellSpillFilesOlderThan(dir.File("missing"), kNow);
  ASSERT_FALSE(removed);
  EXPECT_EQ(removed.error().Text(), "open " + dir.File("missing") + ": no such file or directory");
}

}  // namespace
}  // namespace velmar::tools::shell

/*
 * Opens stores in temporary folders and compares the modes of their folders and files, and the
 * text they log, with what is expected. Two scope guards change process-wide state, the umask and
 * the default logger, and put the old value back when they are destroyed. Each test therefore
 * declares its guard before the opening it is meant to affect.
 */
#include "internal/store/state_files.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <memory>
#include <sstream>
#include <string>

#include "internal/store/conversation_test_util.h"
#include "internal/store/sqlite_store.h"
#include "tests/support/temp_dir.h"
#include "tests/support/test_store.h"
#include "internal/store/store_test_util.h"

namespace velmar::store {
namespace {

using testing::TempDir;

// Sets the process umask for the test's length.
class ScopedUmask {
 public:
  // umask() returns the mask it replaces, so one call both sets the new mask and yields the one to
  // restore.
  explicit ScopedUmask(mode_t mask) : old_(::umask(mask)) {}
  ~ScopedUmask() { ::umask(old_); }

 private:
  mode_t old_;
};

// Sends the process-wide logger to a string for the test's length.
class CapturedDefaultLog {
 public:
  CapturedDefaultLog() : saved_(logging::Default()) {
    // The logger writes through a pointer to out_. The destructor's body puts saved_ back before
    // out_ is destroyed, so the default logger does not outlive its stream.
    logging::SetDefault(logging::NewLogger("info", "text", &out_));
  }
  ~CapturedDefaultLog() { logging::SetDefault(saved_); }
  std::string Text() const { return out_.str(); }

 private:
  logging::Logger saved_;
  std::ostringstream out_;
};

mode_t ModeOf(const std::filesystem::path& path) { return testsupport::FileMode(path.string()); }

TEST(StateFilesTest, AFreshHomeIsPrivateWhateverTheUmask) {
  // A mask of 022 takes away only the write bits of group and others: a plain 0777 folder would
  // become 0755 and a 0666 file 0644, which the checks below would catch.
  ScopedUmask umask(022);
  TempDir dir;
  const std::filesystem::path velmar = dir.path() / "home" / ".velmar";
  const std::filesystem::path state = velmar / "workspaces";
  auto opened = testsupport::OpenTestStore((state / "state.db").string(), (velmar / "config.yaml").string());
  ASSERT_NE(opened, nullptr);
  SQLiteStore& store = *opened;
  const base::Context ctx;
  ASSERT_TRUE(store.SaveSettings(ctx, *store.GetSettings(ctx)));
  // The writes bring the settings file and the "-wal" and "-shm" files into being. The store has
  // to stay open while their modes are read, since SQLite removes both when the last connection
  // closes.
  ASSERT_TRUE(store.CreateConversation(ctx, testing::MakeConversation("conv-1")));

  EXPECT_EQ(ModeOf(dir.path() / "home"), 0700u);  // a missing ancestor too
  EXPECT_EQ(ModeOf(velmar), 0700u);
  EXPECT_EQ(ModeOf(state), 0700u);
  for (const char* file : {"state.db", "state.db-wal", "state.db-shm"}) {
    EXPECT_EQ(ModeOf(state / file), 0600u) << file;
  }
  EXPECT_EQ(ModeOf(velmar / "config.yaml"), 0600u);
}

TEST(StateFilesTest, ExistingFilesKeepTheirModesAndThoseOpenToOthersAreNamed) {
  TempDir dir;
  const std::filesystem::path state = dir.path() / "state";
  const std::string db = (state / "state.db").string();
  {
    auto store = testing::OpenStore(db);
    ASSERT_NE(store, nullptr);
  }
  ASSERT_EQ(::chmod(state.c_str(), 0755), 0);
  ASSERT_EQ(::chmod(db.c_str(), 0644), 0);

  // Capturing starts after the first opening and the mode changes, so the text comes from the
  // second opening alone.
  CapturedDefaultLog log;
  auto store = testing::OpenStore(db);
  ASSERT_NE(store, nullptr);
  EXPECT_EQ(ModeOf(state), 0755u);
  EXPECT_EQ(ModeOf(db), 0644u);
  const std::string text = log.Text();
  EXPECT_NE(text.find("level=WARN msg=状态文件可被其他用户访问 path=" + state.string() + " mode=0755"),
            std::string::npos)
      << text;
  EXPECT_NE(text.find("path=" + db + " mode=0644"), std::string::npos) << text;
  EXPECT_EQ(text.find("-wal"), std::string::npos) << text;  // made after the check
}

TEST(StateFilesTest, APrivateStateSaysNothing) {
  TempDir dir;
  const std::string db = (dir.path() / "state" / "state.db").string();
  CapturedDefaultLog log;
  // The first round creates the files and the second finds them there; neither may warn.
  for (int i = 0; i < 2; ++i) {
    auto store = testing::OpenStore(db);
    ASSERT_NE(store, nullptr);
  }
  EXPECT_EQ(log.Text(), "");
}

}  // namespace
}  // namespace velmar::store

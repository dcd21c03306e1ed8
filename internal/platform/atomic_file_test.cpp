/*
 * Runs the atomic write, the leftover sweep and the folder creation against real files, each test
 * in a TempDir of its own. The before_rename hook lets a test act between the finished temporary
 * file and the rename: it records the name, returns an error to stand for a crash, or kills a
 * forked process to leave a genuine leftover. FilesIn and NamesIn then look at the whole folder,
 * so a stray temporary file shows up.
 */
#include "internal/platform/atomic_file.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <set>
#include <sstream>

#include "tests/support/temp_dir.h"

namespace velmar::platform {
namespace {

using testsupport::TempDir;

using testsupport::ReadFile;

using testsupport::FileMode;

// Counts the direct entries of dir, whatever their kind: dot files, folders and dangling links
// count as one each, and subfolders are not entered. Temporary files begin with a dot by default,
// so a leftover raises the count.
size_t FilesIn(const std::filesystem::path& dir) {
  size_t n = 0;
  for ([[maybe_unused]] const auto& e : std::filesystem::directory_iterator(dir)) ++n;
  return n;
}

TEST(WriteFileAtomic, ReplacesTheWholeFileWithTheGivenMode) {
  TempDir dir;
  const std::string path = dir.File("config.yaml");
  { std::ofstream(path) << "old content that is longer than the new one\n"; }
  ::chmod(path.c_str(), 0644);

  // The options are left at their defaults, so the old 0644 is not carried over and the file ends
  // at 0600.
  ASSERT_TRUE(WriteFileAtomic(path, "new\n"));
  EXPECT_EQ(ReadFile(path), "new\n");
  EXPECT_EQ(FileMode(path), 0600u);
  EXPECT_EQ(FilesIn(dir.path()), 1u) << "no temporary file is left behind";

  // Creating a file with 0640 under this mask would give 0640 & ~0077 = 0600, so seeing 0640
  // afterwards proves that the mode is set apart from the creation. The mask belongs to the whole
  // process, hence the old one is put back.
  const mode_t old_mask = ::umask(0077);
  ASSERT_TRUE(WriteFileAtomic(path, "x", AtomicWriteOptions{.mode = 0640}));
  ::umask(old_mask);
  EXPECT_EQ(FileMode(path), 0640u) << "the mode is set whatever the umask";
}

TEST(WriteFileAtomic, KeepsAnExistingFilesModeWhenAsked) {
  TempDir dir;
  const AtomicWriteOptions keep{.mode = 0644, .keep_existing_mode = true};
  const std::string script = dir.File("run.sh");
  { std::ofstream(script) << "#!/bin/sh\n"; }
  ::chmod(script.c_str(), 0755);
  // The script's 0755 differs from the option's 0644, so the final bits tell which of the two was
  // used.
  ASSERT_TRUE(WriteFileAtomic(script, "#!/bin/sh\necho hi\n", keep));
  EXPECT_EQ(FileMode(script), 0755u);
  EXPECT_EQ(ReadFile(script), "#!/bin/sh\necho hi\n");

  const std::string fresh = dir.File("new.txt");
  ASSERT_TRUE(WriteFileAtomic(fresh, "x", keep));
  EXPECT_EQ(FileMode(fresh), 0644u) << "a new file takes the given mode";
}

TEST(WriteFileAtomic, AWriteCutShortBeforeTheRenameLeavesTheOldFile) {
  TempDir dir;
  const std::string path = dir.File("config.yaml");
  { std::ofstream(path) << "model:\n  maxOutputTokens: 100\n"; }

  std::string seen_temp;
  auto crashed =
      WriteFileAtomic(path, "half", AtomicWriteOptions{.before_rename = [&](const std::string& temp) {
                        seen_temp = temp;
                        // The temporary file is read here because it is gone once WriteFileAtomic
                        // returns; after that, its name in seen_temp is what is left to check.
                        EXPECT_EQ(ReadFile(temp), "half") << "complete before the rename";
                        EXPECT_EQ(FileMode(temp), 0600u);
                        return base::Status(base::Fail("simulated crash"));
                      }});
  ASSERT_FALSE(crashed);
  EXPECT_EQ(crashed.error().Text(), "simulated crash");
  EXPECT_EQ(ReadFile(path), "model:\n  maxOutputTokens: 100\n");
  EXPECT_EQ(std::filesystem::path(seen_temp).parent_path(), dir.path()) << "same folder, so rename is atomic";
  EXPECT_FALSE(std::filesystem::exists(seen_temp));
}

TEST(WriteFileAtomic, FollowsASymbolicLink) {
  TempDir dir;
  std::filesystem::create_directory(dir.path() / "dotfiles");
  const std::string real = (dir.path() / "dotfiles" / "config.yaml").string();
  { std::ofstream(real) << "old"; }
  const std::string link = dir.File("config.yaml");
  // The link's target is relative and resolves against the folder holding the link, not the
  // working directory. A write that resolved it wrongly would leave "old" in dotfiles/config.yaml.
  std::filesystem::create_symlink("dotfiles/config.yaml", link);

  ASSERT_TRUE(WriteFileAtomic(link, "new"));
  EXPECT_TRUE(std::filesystem::is_symlink(link));
  EXPECT_EQ(ReadFile(real), "new");
}

TEST(WriteFileAtomic, ReplacesALinkItselfAndNamesTheTemporaryFileWhenAsked) {
  TempDir dir;
  const std::string outside = dir.File("outside.txt");
  { std::ofstream(outside) << "not to be written"; }
  const std::string link = dir.File("MEMORY.md");
  std::filesystem::create_symlink(outside, link);

  std::string temp_name;
  ASSERT_TRUE(WriteFileAtomic(link, "new",
                              {.replace_link = true,
                               .temp_prefix = ".memory-",
                               .temp_suffix = ".tmp",
                               .before_rename = [&](const std::string& temp) {
                                 temp_name = std::filesystem::path(temp).filename().string();
                                 return base::Ok();
                               }}));
  EXPECT_FALSE(std::filesystem::is_symlink(link));
  EXPECT_EQ(ReadFile(link), "new");
  EXPECT_EQ(ReadFile(outside), "not to be written");
  // The random part has six characters: 8 for the prefix, 6 for it and 4 for the suffix make 18.
  EXPECT_EQ(temp_name.size(), std::string(".memory-XXXXXX.tmp").size()) << temp_name;
  EXPECT_TRUE(temp_name.starts_with(".memory-") && temp_name.ends_with(".tmp")) << temp_name;
  EXPECT_EQ(FilesIn(dir.path()), 2u) << "no temporary file is left behind";
}

TEST(WriteFileAtomic, KeepsTheModeOfTheFileItReplaces) {
  TempDir dir;
  const std::string path = dir.File("notes.md");
  { std::ofstream(path) << "old"; }
  ::chmod(path.c_str(), 0640);

  // 0640 is tighter than the 0644 passed in, so using the option here would make the notes
  // readable to other users.
  ASSERT_TRUE(WriteFileAtomic(path, "new", AtomicWriteOptions{.mode = 0644, .keep_existing_mode = true}));
  EXPECT_EQ(ReadFile(path), "new");
  EXPECT_EQ(FileMode(path), 0640u);

  const std::string fresh = dir.File("fresh.md");
  ASSERT_TRUE(WriteFileAtomic(fresh, "x", AtomicWriteOptions{.mode = 0644, .keep_existing_mode = true}));
  EXPECT_EQ(FileMode(fresh), 0644u) << "a new file takes the given mode";
}

TEST(WriteFileAtomic, ACreateNeverReplacesAnythingAndLeavesNoFileWhenCutShort) {
  TempDir dir;
  const AtomicWriteOptions create{.mode = 0644, .no_replace = true};
  const std::string path = dir.File("new.txt");
  ASSERT_TRUE(WriteFileAtomic(path, "first", create));
  EXPECT_EQ(ReadFile(path), "first");
  EXPECT_EQ(FileMode(path), 0644u);

  auto again = WriteFileAtomic(path, "second", create);
  ASSERT_FALSE(again);
  EXPECT_TRUE(base::Is(again.error(), kErrFileExists));
  EXPECT_EQ(again.error().Text(), "open " + path + ": file exists");
  EXPECT_EQ(ReadFile(path), "first");

  // A dangling link is something at the path too, and is not followed to where it points.
  const std::string elsewhere = dir.File("elsewhere.txt");
  const std::string link = dir.File("link.txt");
  std::filesystem::create_symlink(elsewhere, link);
  // A check that followed the link would find nothing at elsewhere.txt and go on with the write;
  // the link itself has to count as occupying the path.
  auto through_link = WriteFileAtomic(link, "x", create);
  ASSERT_FALSE(through_link);
  EXPECT_TRUE(base::Is(through_link.error(), kErrFileExists));
  EXPECT_FALSE(std::filesystem::exists(elsewhere));

  AtomicWriteOptions cut_short = create;
  cut_short.before_rename = [](const std::string&) { return base::Status(base::Fail("simulated crash")); };
  ASSERT_FALSE(WriteFileAtomic(dir.File("never.txt"), "half", cut_short));
  EXPECT_FALSE(std::filesystem::exists(dir.File("never.txt")));
  EXPECT_EQ(FilesIn(dir.path()), 2u) << "no temporary file is left behind";
}

TEST(WriteFileAtomic, FailuresNameTheFile) {
  TempDir dir;
  auto missing_folder = WriteFileAtomic(dir.File("nope/config.yaml"), "x");
  ASSERT_FALSE(missing_folder);
  // The step that fails is opening the temporary file, so the error carries its name rather than
  // config.yaml. The text is searched in two pieces because the random part between them is not
  // known.
  EXPECT_NE(missing_folder.error().Text().find("open " + dir.File("nope/.config.yaml.tmp-")),
            std::string::npos)
      << missing_folder.error().Text();
  EXPECT_NE(missing_folder.error().Text().find(": no such file or directory"), std::string::npos);

  // A folder where the file should be: the rename fails and the temporary file goes away.
  std::filesystem::create_directory(dir.path() / "taken");
  auto onto_folder = WriteFileAtomic(dir.File("taken"), "x");
  ASSERT_FALSE(onto_folder);
  EXPECT_EQ(onto_folder.error().Text().rfind("rename " + dir.File("taken") + ": ", 0), 0u)
      << onto_folder.error().Text();
  EXPECT_EQ(FilesIn(dir.path()), 1u);
}

// Returns a set, so a comparison does not depend on the order in which the folder is read, which
// is unspecified.
std::set<std::string> NamesIn(const std::filesystem::path& dir) {
  std::set<std::string> names;
  for (const auto& e : std::filesystem::directory_iterator(dir)) names.insert(e.path().filename().string());
  return names;
}

// A writer killed between writing its temporary file and the rename, as kill -9 would: the
// leftover has exactly the name the writer gives it.
void KillAWriteOf(const std::string& path, std::string_view data) {
  // The write runs in a child process because SIGKILL cannot be caught: no clean-up code runs
  // there and the temporary file stays, while the test process goes on.
  const pid_t pid = ::fork();
  ASSERT_GE(pid, 0);
  if (pid == 0) {
    (void)WriteFileAtomic(path, data, AtomicWriteOptions{.before_rename = [](const std::string&) {
                            ::raise(SIGKILL);
                            return base::Ok();
                          }});
    ::_exit(0);
  }
  int status = 0;
  ASSERT_EQ(::waitpid(pid, &status, 0), pid);
  // A child whose write returns, whether done or failed before the hook, leaves through _exit(0)
  // and does not count as signalled, so this fails when the hook was not reached. An ASSERT in a
  // helper ends the helper alone, not the calling test.
  ASSERT_TRUE(WIFSIGNALED(status));
}

// A cut-off a minute from now: every file written so far counts as a leftover.
base::Time AMinuteFromNow() { return base::Time::Now().Add(std::chrono::minutes(1)); }

TEST(RemoveLeftoverTempFiles, RemovesWhatKilledWritesLeftAndNothingElse) {
  TempDir dir;
  const std::string config = dir.File("config.yaml");
  const std::string credentials = dir.File("credentials.json");
  { std::ofstream(config) << "old\n"; }
  KillAWriteOf(config, "model:\n  apiKey: sk-leftover\n");
  KillAWriteOf(credentials, R"({"version":1})");
  ASSERT_EQ(FilesIn(dir.path()), 3u);
  { std::ofstream(dir.File(".credentials.json.tmp-x")) << "sk-planted"; }
  // Apart from config.yaml itself, each name misses the pattern for its own reason: nothing after
  // the dash, no leading dot, a folder instead of a file, another file's leftover, an unrelated
  // name.
  const std::set<std::string> kept = {"config.yaml",       ".config.yaml.tmp-",  "config.yaml.tmp-1",
                                      ".config.yaml.tmp-d", ".other.yaml.tmp-1", "notes.txt"};
  for (const auto& name : kept) {
    if (name == ".config.yaml.tmp-d") {
      std::filesystem::create_directory(dir.path() / name);
    } else if (name != "config.yaml") {
      std::ofstream(dir.path() / name) << "x";
    }
  }

  // The folder still holds the leftovers of credentials.json at this point, so a result of one
  // shows that the sweep goes by the file's name and not by the ".tmp-" part alone.
  auto removed = RemoveLeftoverTempFiles(config, AMinuteFromNow());
  ASSERT_TRUE(removed) << removed.error().Text();
  ASSERT_EQ(removed->size(), 1u);
  EXPECT_EQ(std::filesystem::path(removed->front()).filename().string().rfind(".config.yaml.tmp-", 0), 0u);
  removed = RemoveLeftoverTempFiles(credentials, AMinuteFromNow());
  ASSERT_TRUE(removed) << removed.error().Text();
  EXPECT_EQ(removed->size(), 2u) << "the killed write's and the planted one";
  EXPECT_EQ(NamesIn(dir.path()), kept);
  EXPECT_EQ(ReadFile(config), "old\n");
}

TEST(RemoveLeftoverTempFiles, LooksWhereWritesLandAndToleratesAMissingFolder) {
  TempDir dir;
  std::filesystem::create_directory(dir.path() / "real");
  // settings.yaml does not exist, so the link dangles. The sweep still has to follow it and take
  // both the folder real and the name .settings.yaml.tmp- from its target; searching beside
  // config.yaml would find nothing.
  std::filesystem::create_symlink(dir.path() / "real" / "settings.yaml", dir.path() / "config.yaml");
  { std::ofstream(dir.path() / "real" / ".settings.yaml.tmp-abc123") << "x"; }
  auto removed = RemoveLeftoverTempFiles(dir.File("config.yaml"), AMinuteFromNow());
  ASSERT_TRUE(removed) << removed.error().Text();
  EXPECT_EQ(removed->size(), 1u);
  EXPECT_TRUE(std::filesystem::is_empty(dir.path() / "real"));

  auto none = RemoveLeftoverTempFiles(dir.File("missing/config.yaml"), AMinuteFromNow());
  ASSERT_TRUE(none) << none.error().Text();
  EXPECT_TRUE(none->empty());
}

TEST(RemoveLeftoverTempFiles, KeepsACopyWrittenSinceTheCutOff) {
  TempDir dir;
  const std::string config = dir.File("config.yaml");
  const std::filesystem::path old_copy = dir.path() / ".config.yaml.tmp-old";
  const std::filesystem::path new_copy = dir.path() / ".config.yaml.tmp-new";
  { std::ofstream(old_copy) << "x"; }
  { std::ofstream(new_copy) << "y"; }
  std::filesystem::last_write_time(old_copy, std::filesystem::file_time_type::clock::now() - std::chrono::minutes(2));

  // The cut-off lies between the two copies: the old one was modified two minutes ago and goes,
  // the new one a moment ago and stays. Both names match the pattern, so age alone decides.
  auto removed = RemoveLeftoverTempFiles(config, base::Time::Now().Add(-std::chrono::minutes(1)));
  ASSERT_TRUE(removed) << removed.error().Text();
  EXPECT_EQ(*removed, std::vector<std::string>{old_copy.string()});
  EXPECT_TRUE(std::filesystem::exists(new_copy)) << "another process's write in flight";
}

TEST(MakeDirectories, CreatesAncestorsAndRefusesAFileInTheWay) {
  TempDir dir;
  ASSERT_TRUE(MakeDirectories(dir.File("a/b/c"), 0755));
  EXPECT_TRUE(std::filesystem::is_directory(dir.path() / "a" / "b" / "c"));
  ASSERT_TRUE(MakeDirectories(dir.File("a/b/c"), 0755)) << "an existing folder is fine";

  { std::ofstream(dir.File("file")) << "x"; }
  // The path asked for is file/sub, yet the error names file: the ancestor in the way, not the
  // last folder.
  auto blocked = MakeDirectories(dir.File("file/sub"), 0755);
  ASSERT_FALSE(blocked);
  EXPECT_EQ(blocked.error().Text(), "mkdir " + dir.File("file") + ": not a directory");
}

}  // namespace
}  // namespace velmar::platform

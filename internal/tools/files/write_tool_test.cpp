/*
 * Runs the write tool against real files in a sandbox and checks both its answer and what is left
 * on disk. The cases cover creation, kept modes, links, permission requests and failures,
 * including a write cut short in a child process.
 */
#include "internal/tools/files/write_tool.h"

#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <csignal>
#include <filesystem>

#include "internal/toolapi/toolapi_test_util.h"

namespace velmar::tools::files {
namespace {

namespace fs = std::filesystem;
using toolapi::testing::ExpectContent;
using toolapi::testing::ExpectError;
using toolapi::testing::ExpectPermissionRequest;
using toolapi::testing::FilesystemResource;
using toolapi::testing::ReadFile;
using toolapi::testing::Sandbox;

using testsupport::FileMode;

// Sorted because directory iteration has no fixed order. Names starting with a dot are listed too,
// so a leftover temporary file would show up.
std::vector<std::string> FilesIn(const std::string& dir) {
  std::vector<std::string> names;
  for (const auto& entry : fs::directory_iterator(dir)) names.push_back(entry.path().filename().string());
  std::ranges::sort(names);
  return names;
}

// GoogleTest builds a new fixture for each test, so files from one test do not reach the next.
// ctx_ is never cancelled; the cancellation test passes its own context.
class WriteToolTest : public ::testing::Test {
 protected:
  base::Result<domain::ToolResult> Write(std::string path, std::string content,
                                         std::string_view mode = toolapi::kToolPermissionDefault) {
    return WriteTool().Execute(ctx_, box_.Call("write", {{"file_path", std::move(path)}, {"content", std::move(content)}}, mode));
  }

  base::Context ctx_;
  Sandbox box_;
};

TEST_F(WriteToolTest, CreatesTheFileAndItsFolders) {
  const std::string path = box_.InWorkspace("a/b/c.txt");
  // The count is in bytes: two characters of three bytes each and a newline make 7.
  EXPECT_EQ(ExpectContent(Write("a/b/c.txt", "你好\n")), "已写入 " + path + " (7 bytes)");
  EXPECT_EQ(ReadFile(path), "你好\n");
  EXPECT_TRUE(fs::is_directory(box_.InWorkspace("a/b")));
  EXPECT_EQ(FileMode(path), 0644u);
  EXPECT_EQ(FilesIn(box_.InWorkspace("a/b")), std::vector<std::string>{"c.txt"}) << "no temporary file is left";

  // The second write uses the absolute path of the same file and empty content, which truncates
  // the file and is no error.
  EXPECT_EQ(ExpectContent(Write(path, "")), "已写入 " + path + " (0 bytes)");
  EXPECT_EQ(ReadFile(path), "");
}

TEST_F(WriteToolTest, KeepsTheModeOfAnExistingFile) {
  const std::string script = box_.Write("w/run.sh", "#!/bin/sh\n");
  ::chmod(script.c_str(), 0755);
  // The script was set to 0755 above, which differs from the 0644 of a new file, so a lost mode
  // would be seen.
  ExpectContent(Write("run.sh", "#!/bin/sh\necho hi\n"));
  EXPECT_EQ(FileMode(script), 0755u);
  EXPECT_EQ(ReadFile(script), "#!/bin/sh\necho hi\n");
}

TEST_F(WriteToolTest, WritesThroughALinkInsideToItsTarget) {
  const std::string real = box_.Write("w/real.txt", "old");
  fs::create_symlink(real, box_.InWorkspace("alias.txt"));
  // The answer names the real file, and the link must still be a link afterwards: a rename over
  // the alias itself would have replaced it.
  EXPECT_EQ(ExpectContent(Write("alias.txt", "new")), "已写入 " + real + " (3 bytes)");
  EXPECT_EQ(ReadFile(real), "new");
  EXPECT_TRUE(fs::is_symlink(box_.InWorkspace("alias.txt")));
}

TEST_F(WriteToolTest, OutsideTheWorkspaceAsksForWrite) {
  box_.Folder("outside");
  // The link points to a file that does not exist, so the request can name the right resource only
  // if the link is resolved without its target being there.
  fs::create_symlink(box_.Path("outside/escape.txt"), box_.InWorkspace("dangling"));
  const struct {
    const char* path;
    std::string resource;
  } cases[] = {
      {"../outside/new.txt", box_.Path("outside/new.txt")},
      {"dangling", box_.Path("outside/escape.txt")},
  };
  for (const auto& c : cases) {
    // Each request names the resolved location, so for "dangling" it is the link's target and not
    // the link inside the workspace.
    EXPECT_EQ(ExpectPermissionRequest(Write(c.path, "x")).Resources, std::vector{FilesystemResource(c.resource, "write")})
        << c.path;
  }
  EXPECT_FALSE(fs::exists(box_.Path("outside/escape.txt"))) << "nothing is created through a dangling link";
  // The same path that needed a request in the default mode is written directly under full access.
  EXPECT_EQ(ExpectContent(Write("../outside/new.txt", "x", toolapi::kToolPermissionFullAccess)),
            "已写入 " + box_.Path("outside/new.txt") + " (1 bytes)");
}

TEST_F(WriteToolTest, FailuresAreErrors) {
  box_.Write("w/file", "x");
  // "file" is a regular file, so nothing can lie below it.
  EXPECT_EQ(ExpectError(Write("file/sub.txt", "x")), "lstat " + box_.InWorkspace("file/sub.txt") + ": not a directory");
  box_.Folder("w/folder");
  // Only the start of the message is compared, which leaves the operating system's reason open.
  // The failing step is the final rename onto a folder.
  EXPECT_EQ(ExpectError(Write("folder", "x")).rfind("rename " + box_.InWorkspace("folder") + ": ", 0), 0u);
}

// A write cut short by the file-size limit (what a full disk does too) must leave the old content:
// the child writes under RLIMIT_FSIZE and reports what the tool answered.
TEST_F(WriteToolTest, AWriteFailingPartWayLeavesTheOldContent) {
  const std::string old_content(100, 'o');
  const std::string path = box_.Write("w/data.txt", old_content);
  // 65536 bytes against a limit of 4096, so the failure comes during the write and not when the
  // file is opened.
  const std::string new_content(64 * 1024, 'n');

  // The limit applies to a whole process, and a lowered hard limit cannot be raised again without
  // privilege, so a child takes it and the test process stays unaffected.
  const pid_t child = ::fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    std::signal(SIGXFSZ, SIG_IGN);  // so write() fails with EFBIG instead of killing the process
    const rlimit limit{4096, 4096};
    // Leaving through _exit keeps the child from running the fixture's destructors and the test
    // framework's cleanup. Status 3 means the limit could not be set, 1 a wrong answer, 0 the
    // expected error.
    if (::setrlimit(RLIMIT_FSIZE, &limit) != 0) ::_exit(3);
    auto got = WriteTool().Execute(base::Context(), box_.Call("write", {{"file_path", "data.txt"}, {"content", new_content}}));
    ::_exit(!got && got.error().Text().find("file too large") != std::string::npos ? 0 : 1);
  }
  int status = 0;
  ASSERT_EQ(::waitpid(child, &status, 0), child);
  ASSERT_TRUE(WIFEXITED(status)) << "status " << status;
  EXPECT_EQ(WEXITSTATUS(status), 0) << "the write should fail with the file-size error";
  // Read in the parent, after the child has ended and without the limit.
  EXPECT_EQ(ReadFile(path), old_content);
  EXPECT_EQ(FilesIn(box_.Workspace()), std::vector<std::string>{"data.txt"}) << "the temporary file is removed";
}

TEST_F(WriteToolTest, ACancelledContextWritesNothing) {
  auto [ctx, cancel] = base::WithCancel(base::Context());
  cancel();
  auto got = WriteTool().Execute(ctx, box_.Call("write", {{"file_path", "a.txt"}, {"content", "x"}}));
  ASSERT_FALSE(got);
  EXPECT_TRUE(got.error().Is(base::kCanceled));
  EXPECT_FALSE(fs::exists(box_.InWorkspace("a.txt")));
}

}  // namespace
}  // namespace velmar::tools::files

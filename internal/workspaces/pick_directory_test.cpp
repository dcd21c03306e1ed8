/*
 * Checks the choice of the starting folder against real files in a temporary folder, and the call
 * to the dialog through a fake picker that records its request and returns a prepared answer, so
 * no window opens.
 */
#include "internal/workspaces/pick_directory.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "internal/config/env.h"
#include "internal/platform/working_folder.h"
#include "tests/support/temp_dir.h"

namespace velmar::workspaces {
namespace {

using testsupport::TempDir;

TEST(InitialPickerPath, AnExistingFolderElseTheHomeFolder) {
  TempDir dir;
  // The blank and the apostrophe show that the path comes through without any quoting or escaping.
  const std::filesystem::path quoted = dir.path() / "it's here";
  std::filesystem::create_directories(quoted);
  std::ofstream(dir.path() / "file.txt") << "x";
  const std::string cwd = platform::WorkingFolder().value();
  const std::string home = config::UserHomeDir().value();
  // Computed from the present working folder, because initialPickerPath resolves relative
  // proposals against that same folder.
  const std::string relative = std::filesystem::relative(quoted, cwd).string();

  const struct {
    std::string proposal;
    std::string want;
  } cases[] = {
      {quoted.string(), quoted.string()},
      {quoted.string() + "/./", quoted.string()},
      {relative, quoted.string()},  // relative to the working folder
      {".", cwd},
      {"", home},
      {(dir.path() / "missing").string(), home},
      {(dir.path() / "file.txt").string(), home},
  };
  for (const auto& c : cases) EXPECT_EQ(initialPickerPath(c.proposal), c.want) << c.proposal;
}

TEST(PickDirectory, OpensTheDialogWithItsTitleWhereProposed) {
  struct RecordingPicker final : platform::FolderPicker {
    base::Result<std::string> PickFolder(const base::Context&,
                                         const platform::FolderPickerRequest& request) override {
      seen = request;
      return answer;
    }
    platform::FolderPickerRequest seen;
    // Tests replace this to choose what the dialog returns, a path or a failure.
    base::Result<std::string> answer = std::string("/chosen");
  } picker;
  TempDir dir;

  auto picked = PickDirectory({}, picker, dir.path().string());
  ASSERT_TRUE(picked);
  EXPECT_EQ(*picked, "/chosen");
  EXPECT_EQ(picker.seen.title, "选择工作区目录");
  EXPECT_EQ(picker.seen.initial_folder, dir.path().string());

  // The same picker now fails, and its message must arrive word for word.
  picker.answer = base::Fail("zenity: cannot open display: :9");
  auto failed = PickDirectory({}, picker, "");
  ASSERT_FALSE(failed);
  EXPECT_EQ(failed.error().Text(), "zenity: cannot open display: :9");
}

}  // namespace
}  // namespace velmar::workspaces

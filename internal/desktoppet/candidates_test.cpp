#include "internal/desktoppet/candidates.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "tests/support/temp_dir.h"

namespace velmar::desktoppet {
namespace {

using List = std::vector<std::string>;

TEST(CandidateExecutablePaths, BesideTheProgramThenTheBuildOutputThenTheWorkingFolder) {
  struct Case {
    const char* name;
    std::string own, work, os;
    List want;
  };
  const Case cases[] = {
      {"both",
       "/opt/velmar/velmar",
       "/home/u/proj",
       "linux",
       {"/opt/velmar/velmar-pet", "/home/u/proj/dist/linux-amd64/velmar-pet", "/home/u/proj/velmar-pet"}},
      {"windows adds .exe",
       "/opt/velmar/velmar.exe",
       "/w",
       "windows",
       {"/opt/velmar/velmar-pet.exe", "/w/dist/windows-amd64/velmar-pet.exe", "/w/velmar-pet.exe"}},
      {"no own path", "", "/w", "linux", {"/w/dist/linux-amd64/velmar-pet", "/w/velmar-pet"}},
      {"no working folder", "/opt/velmar/velmar", "", "linux", {"/opt/velmar/velmar-pet"}},
      {"a repeat is dropped", "/w/velmar", "/w", "linux", {"/w/velmar-pet", "/w/dist/linux-amd64/velmar-pet"}},
      {"nothing", "", "", "linux", {}},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(CandidateExecutablePaths(c.own, c.work, c.os, "amd64"), c.want) << c.name;
  }
}

TEST(FindExecutable, TheFirstThatIsNotAFolderElseTheMissingError) {
  testsupport::TempDir dir;
  const auto folder = dir.path() / "a" / "velmar-pet";
  const auto second = dir.path() / "b" / "velmar-pet";
  const auto third = dir.path() / "c" / "velmar-pet";
  std::filesystem::create_directories(folder);
  std::filesystem::create_directories(second.parent_path());
  std::filesystem::create_directories(third.parent_path());
  std::ofstream(second) << "#!/bin/sh\n";
  std::ofstream(third) << "#!/bin/sh\n";
  const List candidates = {(dir.path() / "missing").string(), folder.string(), second.string(), third.string()};
  auto found = findExecutable(candidates);
  ASSERT_TRUE(found) << found.error().Text();
  EXPECT_EQ(*found, second.string()) << "a folder of that name is passed over";

  auto none = findExecutable({(dir.path() / "missing").string(), folder.string()});
  ASSERT_FALSE(none);
  EXPECT_TRUE(none.error().Is(kErrExecutableNotFound));
  EXPECT_EQ(none.error().Text(), "没有找到 velmar-pet 可执行文件，请先构建桌宠程序");
  EXPECT_FALSE(findExecutable({}));
}

}  // namespace
}  // namespace velmar::desktoppet

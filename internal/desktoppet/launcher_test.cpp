// The launcher starting a stub velmar-pet script, watched through /proc.
#include "internal/desktoppet/launcher.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>

#include <filesystem>
#include <fstream>
#include <future>
#include <vector>

#include "internal/desktoppet/candidates.h"
#include "internal/platform/build_target.h"
#include "tests/support/proc_table.h"
#include "tests/support/temp_dir.h"

namespace velmar::desktoppet {
namespace {

namespace fs = std::filesystem;
using testsupport::EventuallyTrue;
using testsupport::ProcessesWithArgument;

constexpr std::string_view kURL = "http://127.0.0.1:18080";

class LauncherTest : public ::testing::Test {
 protected:
  void TearDown() override {
    for (const std::string& stub : stubs_) {
      for (pid_t pid : ProcessesWithArgument(stub)) ::kill(-pid, SIGKILL);
    }
  }

  // A pet that runs until it is killed.
  std::string Stub(const fs::path& path, bool executable = true) {
    fs::create_directories(path.parent_path());
    std::ofstream(path) << "#!/bin/sh\nwhile :; do sleep 1; done\n";
    fs::permissions(path, executable ? fs::perms(0755) : fs::perms(0644));
    stubs_.push_back(path.string());
    return path.string();
  }

  // The one pet running from that stub, after waiting for it to show.
  pid_t OnePet(const std::string& stub) {
    std::vector<pid_t> pets;
    EXPECT_TRUE(EventuallyTrue([&] { return !(pets = ProcessesWithArgument(stub)).empty(); })) << stub;
    EXPECT_EQ(pets.size(), 1u);
    return pets.empty() ? -1 : pets.front();
  }

  // Ends the pet as a user closing it would, and waits until its parent has collected it.
  void ClosePet(pid_t pid) {
    ::kill(-pid, SIGKILL);
    EXPECT_TRUE(EventuallyTrue([&] { return testsupport::ProcessCollected(pid); }));
  }

  testsupport::TempDir dir_;
  std::string own_ = (dir_.path() / "bin" / "velmar").string();
  std::string work_ = (dir_.path() / "work").string();
  std::vector<std::string> stubs_;
};

TEST_F(LauncherTest, OnePetAtATimeWithTheServerAddressInItsOwnFolder) {
  const std::string stub = Stub(dir_.path() / "bin" / "velmar-pet");
  fs::create_directories(work_);
  Launcher launcher(own_);
  auto first = std::async(std::launch::async, [&] { return launcher.Launch({}, kURL, "", work_); });
  auto second = std::async(std::launch::async, [&] { return launcher.Launch({}, kURL, "", work_); });
  ASSERT_TRUE(first.get());
  ASSERT_TRUE(second.get());
  const pid_t pet = OnePet(stub);
  EXPECT_EQ(testsupport::ProcessArgv(pet), (std::vector<std::string>{"/bin/sh", stub, "--server", std::string(kURL)}));
  EXPECT_EQ(testsupport::ProcessCwd(pet), (dir_.path() / "bin").string()) << "the folder of the executable";
  EXPECT_EQ(testsupport::ProcessSession(pet), pet) << "a session of its own";

  ASSERT_TRUE(launcher.Launch({}, kURL, "", work_)) << "a launch while the pet runs is no error";
  EXPECT_EQ(ProcessesWithArgument(stub), std::vector<pid_t>{pet});

  ClosePet(pet);
  ASSERT_TRUE(launcher.Launch({}, "", "", work_));
  const pid_t next = OnePet(stub);
  EXPECT_NE(next, pet);
  EXPECT_EQ(testsupport::ProcessArgv(next), (std::vector<std::string>{"/bin/sh", stub})) << "no address, no arguments";
  ClosePet(next);
}

TEST_F(LauncherTest, BesideTheProgramWinsOverTheBuildOutputWhichWinsOverTheWorkingFolder) {
  const std::string beside = Stub(dir_.path() / "bin" / "velmar-pet");
  const std::string dist = Stub(fs::path(work_) / "dist" / (std::string(platform::kBuildSystem) + "-" + std::string(platform::kBuildArchitecture)) /
                                "velmar-pet");
  const std::string plain = Stub(fs::path(work_) / "velmar-pet");
  Launcher launcher(own_);
  for (const std::string& expected : {beside, dist, plain}) {
    ASSERT_TRUE(launcher.Launch({}, kURL, "", work_));
    const pid_t pet = OnePet(expected);
    EXPECT_EQ(testsupport::ProcessCwd(pet), fs::path(expected).parent_path().string());
    ClosePet(pet);
    // Out of the way, with a folder of the name left behind, which is no executable.
    fs::remove(expected);
    fs::create_directory(expected);
  }
  auto none = launcher.Launch({}, kURL, "", work_);
  ASSERT_FALSE(none);
  EXPECT_TRUE(none.error().Is(kErrExecutableNotFound));
}

TEST_F(LauncherTest, FailuresGiveTheSlotBackAndTheNextLaunchSearchesAgain) {
  Launcher launcher(own_);
  fs::create_directories(work_);
  for (int i = 0; i < 2; ++i) {
    auto missing = launcher.Launch({}, kURL, "", work_);
    ASSERT_FALSE(missing);
    EXPECT_EQ(missing.error().Text(), "没有找到 velmar-pet 可执行文件，请先构建桌宠程序");
  }

  const std::string stub = Stub(fs::path(work_) / "velmar-pet", /*executable=*/false);
  auto refused = launcher.Launch({}, kURL, "", work_);
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error().Text(), "启动桌宠进程失败");

  auto [ctx, cancel] = base::WithCancel(base::Context::Background());
  cancel();
  fs::permissions(stub, fs::perms(0755));
  auto canceled = launcher.Launch(ctx, kURL, "", work_);
  ASSERT_FALSE(canceled);
  EXPECT_EQ(canceled.error().Text(), "启动桌宠请求已取消");
  EXPECT_TRUE(ProcessesWithArgument(stub).empty());

  ASSERT_TRUE(launcher.Launch({}, kURL, "", work_));
  ClosePet(OnePet(stub));
}

TEST_F(LauncherTest, AnExecutableGivenIsStartedWithoutASearch) {
  const std::string stub = Stub(dir_.path() / "elsewhere" / "my-pet");
  Launcher launcher(own_);
  ASSERT_TRUE(launcher.Launch({}, kURL, stub, work_));
  const pid_t pet = OnePet(stub);
  EXPECT_EQ(testsupport::ProcessCwd(pet), (dir_.path() / "elsewhere").string());
  ClosePet(pet);
}

}  // namespace
}  // namespace velmar::desktoppet

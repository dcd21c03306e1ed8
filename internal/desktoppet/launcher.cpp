#include "internal/desktoppet/launcher.h"

#include <filesystem>
#include <system_error>
#include <thread>
#include <utility>
#include <vector>

#include "internal/desktoppet/candidates.h"
#include "internal/platform/build_target.h"
#include "internal/platform/process.h"
#include "internal/platform/working_folder.h"

namespace velmar::desktoppet {
namespace {

std::string ThisExecutable() {
  std::error_code ec;
  std::filesystem::path path = std::filesystem::read_symlink("/proc/self/exe", ec);
  return ec ? std::string() : path.string();
}

// Waits for the child's end, frees the slot, then collects the child. Deliberately detached: the
// pet outlives the main program, so its waiter must never hold up the main program's end, and it
// shares ownership of everything it touches.
void WatchChild(pid_t pid, std::shared_ptr<LaunchSlot> slot, std::shared_ptr<PetLife> life) {
  std::thread([pid, slot = std::move(slot), life = std::move(life)] {
    platform::AwaitProcessExit(pid);
    slot->Clear(life);
    life->End();
    platform::CollectExitedProcess(pid);
  }).detach();
}

}  // namespace

const base::Error kErrLaunchCanceled =
    base::Error::Sentinel("启动桌宠请求已取消", base::ErrorKind::kCanceled);
const base::Error kErrStartFailed = base::Error::Sentinel("启动桌宠进程失败", base::ErrorKind::kInternal);

Launcher::Launcher(std::optional<std::string> own_executable)
    : own_executable_(own_executable ? std::move(*own_executable) : ThisExecutable()) {}

base::Result<std::string> Launcher::resolveExecutable(std::string_view executable,
                                                      std::string_view working_folder) const {
  if (!executable.empty()) return std::string(executable);
  std::string folder(working_folder);
  if (folder.empty()) folder = platform::WorkingFolder().value_or("");
  return findExecutable(
      CandidateExecutablePaths(own_executable_, folder, platform::kBuildSystem, platform::kBuildArchitecture));
}

base::Status Launcher::Launch(const base::Context& ctx, std::string_view server_url, std::string_view executable,
                              std::string_view working_folder) {
  if (ctx.Err()) return base::Fail(kErrLaunchCanceled);
  auto life = std::make_shared<PetLife>();
  if (!slot_->Reserve(life)) return base::Ok();
  auto give_back = [&] {
    slot_->Clear(life);
    life->End();
  };

  base::Result<std::string> path = resolveExecutable(executable, working_folder);
  if (!path) {
    give_back();
    return base::Fail(path.error());
  }
  std::vector<std::string> args;
  if (!server_url.empty()) args = {"--server", std::string(server_url)};
  base::Result<pid_t> pid = platform::StartDetachedProcess(
      {.program = *path, .args = std::move(args), .dir = std::filesystem::path(*path).parent_path().string()});
  if (!pid) {
    give_back();
    return base::Fail(kErrStartFailed);
  }
  WatchChild(*pid, slot_, std::move(life));
  return base::Ok();
}

Launcher& ProcessLauncher() {
  static auto* const launcher = new Launcher();
  return *launcher;
}

base::Status Launch(const base::Context& ctx, std::string_view server_url, std::string_view executable,
                    std::string_view working_folder) {
  return ProcessLauncher().Launch(ctx, server_url, executable, working_folder);
}

}  // namespace velmar::desktoppet

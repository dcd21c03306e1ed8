// Launcher: starts the desktop pet program, velmar-pet, pointed at the main program's local API,
// and keeps a main program to at most one pet child (or one start under way) at a time.
//
// The pet runs as a child of its own (platform::StartDetachedProcess): an argument list, a session
// of its own, the main program's environment, every standard stream on the null device, and the
// folder of its executable as its working folder. The launcher never stops it: the pet keeps
// running until it ends by itself, also after the main program has ended. A task per child waits
// for its end, then frees the slot and only then collects the child, so once the child's process
// entry is gone the next Launch starts a new pet. The slot is not persisted: a new main program
// does not see a pet left running by an earlier one (the pet refuses a second instance itself).
//
// Errors: kErrLaunchCanceled (the slot untouched), kErrExecutableNotFound (candidates.h) and
// kErrStartFailed (the slot freed again in both cases).
// Thread-safety: Launch may be called from any thread at any time; concurrent calls while a start
// or a child is alive return at once without an error and start nothing.
#pragma once

#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "internal/base/context.h"
#include "internal/base/error.h"
#include "internal/base/result.h"
#include "internal/desktoppet/launch_slot.h"

namespace velmar::desktoppet {

// "启动桌宠请求已取消": Launch with a context that has already ended; kCanceled.
extern const base::Error kErrLaunchCanceled;
// "启动桌宠进程失败": the child could not be started (the system's reason is not passed on); kInternal.
extern const base::Error kErrStartFailed;

class Launcher {
 public:
  // own_executable is the main program's path, the first place to look beside; absent means this
  // process's executable (empty when it cannot be told).
  explicit Launcher(std::optional<std::string> own_executable = std::nullopt);

  // Starts the pet with "--server" and server_url (no arguments for an empty address), unless a
  // pet child or a start is already under way (then nothing, and no error). An empty executable is
  // searched among CandidateExecutablePaths of the own executable, the working folder and the build
  // target (platform/build_target.h); an empty working folder is this process's. Returns once the
  // child has started.
  base::Status Launch(const base::Context& ctx, std::string_view server_url, std::string_view executable = {},
                      std::string_view working_folder = {});

 private:
  base::Result<std::string> resolveExecutable(std::string_view executable, std::string_view working_folder) const;

  std::string own_executable_;
  // Shared with the tasks that wait for the children, which may outlive this launcher.
  std::shared_ptr<LaunchSlot> slot_ = std::make_shared<LaunchSlot>();
};

// The launcher of this process, for its whole life; never destroyed.
Launcher& ProcessLauncher();

// ProcessLauncher().Launch(...): what start-up and the pet-open endpoint call.
base::Status Launch(const base::Context& ctx, std::string_view server_url, std::string_view executable = {},
                    std::string_view working_folder = {});

}  // namespace velmar::desktoppet

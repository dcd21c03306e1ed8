// Where the desktop pet's executable is looked for: beside the main program, then in the build's
// output folder for this system under the working folder, then in the working folder itself.
// Thread-safety: pure functions, apart from findExecutable's look at the file system.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "internal/base/error.h"
#include "internal/base/result.h"

namespace velmar::desktoppet {

// "没有找到 velmar-pet 可执行文件，请先构建桌宠程序": no candidate is a file; kFailedPrecondition.
extern const base::Error kErrExecutableNotFound;

// "velmar-pet", with ".exe" for the system named "windows".
std::string ExecutableName(std::string_view os);

// In order, each only when its folder is given: the folder of own_executable joined with the
// file name; working_folder/dist/<os>-<arch>/<file name>; working_folder/<file name>. Empty
// entries and later repeats of an earlier entry's text are left out.
std::vector<std::string> CandidateExecutablePaths(std::string_view own_executable, std::string_view working_folder,
                                                  std::string_view os, std::string_view arch);

// The first candidate that exists and is not a folder (a symbolic link counts as what it names),
// else kErrExecutableNotFound.
base::Result<std::string> findExecutable(const std::vector<std::string>& candidates);

}  // namespace velmar::desktoppet

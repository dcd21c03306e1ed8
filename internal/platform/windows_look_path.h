// How Windows finds the program of a bare name: in each folder of PATH, as written or with each
// extension PATHEXT lists (".COM;.EXE;.BAT;.CMD" when it lists none), as its launcher does; with
// this system's own rule that a program found only through the working folder is not run.
//
// Pure logic over the machine's answers (PATH, PATHEXT, which files exist), which the caller
// supplies, so it is tested on any build.
//
// Thread-safety: pure; isFile must be safe to call from the calling thread.
#pragma once

#include <functional>
#include <string>
#include <string_view>

#include "internal/base/result.h"

namespace velmar::platform {

struct WindowsSearch {
  std::string path;     // PATH: folders separated by ";", each possibly in double quotes
  std::string pathext;  // PATHEXT: extensions separated by ";" (a missing "." is added)
  // Whether a file (not a folder) exists at the path.
  std::function<bool(const std::string& path)> isFile;
};

// A program named with a folder (any of ":", "\", "/") is tried as it is and with each extension:
// `exec: "X": file does not exist` when none exists. A bare name is looked for in each folder of
// PATH in order and found as the first existing candidate (folder + "\" + name, as it is when it
// has an extension, then with each extension); one found through a relative folder of PATH, or
// only in the working folder (which Windows itself would search first), fails with
// `exec: "X": cannot run executable found relative to current directory`; none at all with
// `exec: "X": executable file not found in %PATH%`.
base::Result<std::string> WindowsLookPath(std::string_view program, const WindowsSearch& search);

}  // namespace velmar::platform

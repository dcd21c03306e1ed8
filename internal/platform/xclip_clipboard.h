// XclipClipboard: the X11 CLIPBOARD selection as xclip (found on the search path) reads it on the
// display named by the environment (DISPLAY).
//
// xclip answers with whatever the selection's owner serves for the target asked for, and a text
// owner serves its text under any target name; callers that want one kind of content ask for the
// owner's TARGETS first and only then for a target it offers.
//
// Errors: `exec: "xclip": executable file not found in $PATH`; "xclip: " and its own message
// ("xclip: Error: Can't open display: :9") or its exit status; "xclip: timed out" when the owner
// does not answer within the time-out. An empty clipboard (no owner, or the target not offered) is
// no error: an empty text.
// Thread-safety: any method may run on many threads at once; each call runs an xclip of its own.
#pragma once

#include <chrono>
#include <string>
#include <string_view>
#include <vector>

#include "internal/base/context.h"
#include "internal/base/result.h"

namespace velmar::platform {

class XclipClipboard {
 public:
  // How long one xclip may take; an owner that never answers must not hold a request.
  static constexpr std::chrono::milliseconds kTimeout{2000};

  // env_overrides: "NAME=value" entries laid over this process's environment for xclip (a test's
  // own display).
  explicit XclipClipboard(std::vector<std::string> env_overrides = {}) : env_overrides_(std::move(env_overrides)) {}

  // Whether a display is named and xclip is installed.
  bool Available() const;
  // The targets the owner offers, one per entry, in its order.
  base::Result<std::vector<std::string>> Targets(const base::Context& ctx) const;
  // The content the owner serves for target.
  base::Result<std::string> Read(const base::Context& ctx, std::string_view target) const;

 private:
  std::vector<std::string> env_overrides_;
};

}  // namespace velmar::platform

// How an agent's command line becomes a child process on this platform: the shell that runs it,
// where, with which environment, and, in "default" mode, inside the sandbox (shell_sandbox.h).
//
// The shell is /bin/bash, else /bin/sh. With full access it runs as a login shell ("-lc"), so the
// user's profile applies as in a terminal, with this program's own environment plus the proxy
// settings of the call: HTTP_PROXY and http_proxy, HTTPS_PROXY and https_proxy, NO_PROXY and
// no_proxy (entries joined by ","), each only when set. In "default" mode the profile is out of
// sight (it is the home folder's, and often exports keys), so the shell is not a login shell: the
// search path this program was started with, which the profile has already made, reaches the
// command unchanged instead of the system's default that a login shell would set. Its environment
// there is the sandbox's allow-list (SandboxEnvironment) plus the same proxy settings.
//
// Thread-safety: pure functions of the file system and the environment.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "internal/base/result.h"
#include "internal/domain/settings.h"
#include "internal/platform/process.h"
#include "internal/tools/shell/sandbox_hidden_paths.h"

namespace velmar::toolapi {
struct Execution;
}  // namespace velmar::toolapi

namespace velmar::tools::shell {

// The shell with "-lc" (a login shell) or "-c" and command; the caller sets the folder, environment
// and streams.
platform::ProcessSpec newShellCommand(std::string_view command, bool login = true);

// The "NAME=value" entries the proxy settings add to a command's environment.
std::vector<std::string> shellProxyEnvironment(const domain::ProxySettings& proxy);

// The command of the call in the canonical folder dir, with its environment; in "default" mode run
// through the sandbox (SandboxedProcess), hiding program's private places. Errors: those of
// shell_sandbox.h.
base::Result<platform::ProcessSpec> newExecutionShellCommand(std::string_view command, const std::string& dir,
                                                             const toolapi::Execution& execution,
                                                             const ProgramPrivatePaths& program);

}  // namespace velmar::tools::shell

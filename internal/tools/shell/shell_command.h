// How an agent's command line becomes a child process on this platform: the shell that runs it,
// where, with which environment, and, in "default" mode, inside the sandbox (shell_sandbox.h).
//
// The shell is /bin/bash, else /bin/sh, as a login shell ("-lc"), so the user's profile applies as
// in a terminal. The environment is this program's own plus the proxy settings of the call:
// HTTP_PROXY and http_proxy, HTTPS_PROXY and https_proxy, NO_PROXY and no_proxy (entries joined by
// ","), each only when set. In "default" mode it leaves out the variables model keys are read from
// (llm/configured/key_variables.h): a command has no use for them, and its output reaches the model.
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

// The shell with "-lc" and command; the caller sets the folder, environment and streams.
platform::ProcessSpec newShellCommand(std::string_view command);

// The "NAME=value" entries the proxy settings add to a command's environment.
std::vector<std::string> shellProxyEnvironment(const domain::ProxySettings& proxy);

// The environment of a command in "default" mode: env without the key variables.
std::vector<std::string> withoutKeyVariables(std::vector<std::string> env);

// The command of the call in the canonical folder dir, with its environment; in "default" mode run
// through bwrap, hiding program's private places. Errors: those of shell_sandbox.h.
base::Result<platform::ProcessSpec> newExecutionShellCommand(std::string_view command, const std::string& dir,
                                                             const toolapi::Execution& execution,
                                                             const ProgramPrivatePaths& program);

}  // namespace velmar::tools::shell

/*
 * Builds the process description for a shell command and picks one of two routes by the run's
 * access mode. With full access the login shell gets the program's environment with the proxy
 * entries; otherwise the plain shell is wrapped by SandboxedProcess and the proxy entries are
 * added afterwards.
 */
#include "internal/tools/shell/shell_command.h"

#include <unistd.h>

#include "internal/toolapi/execution.h"
#include "internal/tools/shell/shell_sandbox.h"

namespace velmar::tools::shell {

platform::ProcessSpec newShellCommand(std::string_view command, bool login) {
  const std::string shell = ::access("/bin/bash", X_OK) == 0 ? "/bin/bash" : "/bin/sh";
  // The command stays one argument whatever spaces or quotes it holds; the shell alone parses it.
  return platform::ProcessSpec{.program = shell, .args = {login ? "-lc" : "-c", std::string(command)}};
}

std::vector<std::string> shellProxyEnvironment(const domain::ProxySettings& proxy) {
  std::vector<std::string> env;
  // Programs differ in which spelling they read, so both are set to the same value.
  auto add = [&env](std::string_view upper, std::string_view lower, const std::string& value) {
    if (value.empty()) return;
    env.push_back(std::string(upper) + "=" + value);
    env.push_back(std::string(lower) + "=" + value);
  };
  add("HTTP_PROXY", "http_proxy", proxy.HTTP);
  add("HTTPS_PROXY", "https_proxy", proxy.HTTPS);
  std::string no_proxy;
  // {"a", "b"} becomes "a,b"; an empty list leaves an empty string, which add skips.
  for (size_t i = 0; i < proxy.NoProxy.size(); ++i) no_proxy += (i == 0 ? "" : ",") + proxy.NoProxy[i];
  add("NO_PROXY", "no_proxy", no_proxy);
  return env;
}

base::Result<platform::ProcessSpec> newExecutionShellCommand(std::string_view command, const std::string& dir,
                                                             const toolapi::Execution& execution,
                                                             const ProgramPrivatePaths& program) {
  const std::vector<std::string> proxy = shellProxyEnvironment(execution.Proxy);
  if (execution.FullAccessEnabled()) {
    platform::ProcessSpec spec = newShellCommand(command);
    spec.dir = dir;
    spec.env = platform::EnvironmentWith(proxy);
    return spec;
  }
  VELMAR_ASSIGN_OR_RETURN(platform::ProcessSpec spec,
                          SandboxedProcess(newShellCommand(command, false), dir, execution, program));
  // The proxy entries must follow the sandbox's filtering: PassesIntoSandbox does not list their
  // names, so adding them earlier would lose them.
  std::vector<std::string> env = std::move(spec.env).value_or(std::vector<std::string>{});
  env.insert(env.end(), proxy.begin(), proxy.end());
  spec.env = std::move(env);
  return spec;
}

}  // namespace velmar::tools::shell

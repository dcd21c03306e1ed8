#include "internal/tools/shell/shell_command.h"

#include <unistd.h>

#include <algorithm>

#include "internal/llm/configured/key_variables.h"
#include "internal/toolapi/execution.h"
#include "internal/tools/shell/shell_sandbox.h"

namespace velmar::tools::shell {

platform::ProcessSpec newShellCommand(std::string_view command) {
  const std::string shell = ::access("/bin/bash", X_OK) == 0 ? "/bin/bash" : "/bin/sh";
  return platform::ProcessSpec{.program = shell, .args = {"-lc", std::string(command)}};
}

std::vector<std::string> shellProxyEnvironment(const domain::ProxySettings& proxy) {
  std::vector<std::string> env;
  auto add = [&env](std::string_view upper, std::string_view lower, const std::string& value) {
    if (value.empty()) return;
    env.push_back(std::string(upper) + "=" + value);
    env.push_back(std::string(lower) + "=" + value);
  };
  add("HTTP_PROXY", "http_proxy", proxy.HTTP);
  add("HTTPS_PROXY", "https_proxy", proxy.HTTPS);
  std::string no_proxy;
  for (size_t i = 0; i < proxy.NoProxy.size(); ++i) no_proxy += (i == 0 ? "" : ",") + proxy.NoProxy[i];
  add("NO_PROXY", "no_proxy", no_proxy);
  return env;
}

std::vector<std::string> withoutKeyVariables(std::vector<std::string> env) {
  std::erase_if(env, [](const std::string& entry) {
    const std::string_view name = std::string_view(entry).substr(0, entry.find('='));
    return std::ranges::find(llm::configured::kAPIKeyVariables, name) != llm::configured::kAPIKeyVariables.end();
  });
  return env;
}

base::Result<platform::ProcessSpec> newExecutionShellCommand(std::string_view command, const std::string& dir,
                                                             const toolapi::Execution& execution,
                                                             const ProgramPrivatePaths& program) {
  platform::ProcessSpec spec = newShellCommand(command);
  spec.dir = dir;
  spec.env = platform::EnvironmentWith(shellProxyEnvironment(execution.Proxy));
  if (execution.FullAccessEnabled()) return spec;

  spec.env = withoutKeyVariables(std::move(*spec.env));
  VELMAR_ASSIGN_OR_RETURN(std::string bwrap, bubblewrapPath());
  VELMAR_ASSIGN_OR_RETURN(std::vector<std::string> args, bubblewrapArguments(dir, execution, program));
  args.push_back("--");
  args.push_back(spec.program);
  args.insert(args.end(), spec.args.begin(), spec.args.end());
  spec.program = std::move(bwrap);
  spec.args = std::move(args);
  return spec;
}

}  // namespace velmar::tools::shell

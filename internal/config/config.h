// Process settings of the main program, read from VELMAR_* environment variables once at start-up.
//
// Nothing here validates a value beyond parsing it, and nothing fails: a variable that is unset,
// blank or does not parse gives the field's default. What the values mean (a listening port that
// does not work, a log level the logger does not know) is decided by whoever uses them.
//
// Thread-safety: pure functions of the Env they are given; see env.h about the real environment.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "internal/base/time.h"
#include "internal/config/env.h"

namespace velmar::config {

struct Config {
  std::string Host;              // VELMAR_HOST, "127.0.0.1"
  std::string Port;              // VELMAR_PORT, "8765"
  std::string Model;             // VELMAR_MODEL, empty: the run engine's fallback default model
  std::string StatePath;         // VELMAR_STATE_PATH, defaultStatePath()
  std::string ConfigPath;        // VELMAR_CONFIG_PATH, defaultConfigPath()
  std::string LogLevel;          // VELMAR_LOG_LEVEL, "info"
  std::string LogFormat;         // VELMAR_LOG_FORMAT, "text"
  std::string CloudServerURL;    // VELMAR_CLOUD_SERVER_URL, DefaultCloudServerURL()
  std::string CloudNodePath;     // VELMAR_CLOUD_NODE_PATH, defaultCloudNodePath()
  // VELMAR_SKILL_MARKET_URL, the skill market's registry; empty: the public ClawHub registry
  // (api/skills/clawhub_client.h).
  std::string SkillMarketURL;
  int64_t MaxIterations = 0;     // VELMAR_MAX_ITERATIONS, 0: no limit of the run engine's own
  int64_t MaxToolCalls = 0;      // VELMAR_MAX_TOOL_CALLS, 0
  base::Duration RunTimeout{0};  // VELMAR_RUN_TIMEOUT, 0: no limit
  // VELMAR_MCP_TOOL_TIMEOUT, how long one MCP tool call may take (mcp::kDefaultToolCallTimeout);
  // 0: no limit but the run's.
  base::Duration McpToolTimeout{std::chrono::minutes(10)};
};

// Reads every variable once, in the order of the fields above.
Config Load(const Env& env = OsEnv());

// The cloud service's public API endpoint built into the program (the VELMAR_CLOUD_SERVER_URL
// build setting).
std::string_view DefaultCloudServerURL();

// The variable trimmed of surrounding blanks when that leaves text, else `def`.
std::string envString(std::string_view name, std::string_view def, const Env& env = OsEnv());
// The trimmed variable as a decimal integer (optional sign, digits only, within 64 bits), else `def`.
int64_t envInt(std::string_view name, int64_t def, const Env& env = OsEnv());
// The trimmed variable as a duration ("90s", "1.5h", "-2m30s", "0"; every number needs a unit), else
// `def`.
base::Duration envDuration(std::string_view name, base::Duration def, const Env& env = OsEnv());

// <home>/.velmar/<name>, cleaned; without a usable home folder the relative path .velmar/<name>,
// which the OS resolves against the current working folder when it is used.
std::string defaultStatePath(const Env& env = OsEnv());      // name "workspaces"
std::string defaultConfigPath(const Env& env = OsEnv());     // name "config.yaml"
std::string defaultCloudNodePath(const Env& env = OsEnv());  // name "cloud-node.json"

}  // namespace velmar::config

/*
 * Builds the program's settings from environment variables, giving a default wherever a value is
 * missing or does not parse. Load calls envString, envInt and envDuration for the fields, and all
 * three read through ReadTrimmed, so an unset variable and a blank one are treated alike. The Env
 * is passed down to every read, including the search for the home folder behind the default paths.
 */
#include "internal/config/config.h"

#include <limits>

#include "internal/base/path.h"
#include "internal/base/text.h"

#ifndef VELMAR_CLOUD_SERVER_URL
#error "VELMAR_CLOUD_SERVER_URL must be defined by the build"
#endif

namespace velmar::config {
namespace {

// The trimmed value of the variable; empty when it is unset or blank.
std::string ReadTrimmed(std::string_view name, const Env& env) {
  const std::optional<std::string> value = env.LookupEnv(name);
  if (!value) return "";
  return std::string(base::TrimSpace(*value));
}

// A decimal integer: an optional sign, at least one digit, nothing else, within int64.
std::optional<int64_t> ParseInt64(std::string_view text) {
  bool negative = false;
  if (!text.empty() && (text.front() == '+' || text.front() == '-')) {
    negative = text.front() == '-';
    text.remove_prefix(1);
  }
  // Also catches a lone "+" or "-", whose sign has just been removed.
  if (text.empty()) return std::nullopt;
  // Accumulate the magnitude as unsigned so that the most negative value fits.
  const uint64_t limit = negative ? uint64_t(std::numeric_limits<int64_t>::max()) + 1
                                  : uint64_t(std::numeric_limits<int64_t>::max());
  uint64_t magnitude = 0;
  for (char c : text) {
    if (c < '0' || c > '9') return std::nullopt;
    const uint64_t digit = uint64_t(c - '0');
    // Tests before multiplying, so magnitude * 10 + digit never passes the limit. For
    // 9223372036854775808 the last digit meets 922337203685477580: without a sign (limit - 8) / 10
    // is 922337203685477579 and the text is refused, while with "-" the limit is one higher, the
    // quotient is 922337203685477580 and it is accepted.
    if (magnitude > (limit - digit) / 10) return std::nullopt;
    magnitude = magnitude * 10 + digit;
  }
  if (!negative) return static_cast<int64_t>(magnitude);
  // The magnitude of the lowest int64 does not fit in int64 itself, so one is taken off before the
  // conversion and again after negating. Zero, from "-0", is handled apart because magnitude - 1
  // would wrap around.
  return magnitude == 0 ? 0 : -static_cast<int64_t>(magnitude - 1) - 1;
}

std::string DefaultPath(std::string_view name, const Env& env) {
  const std::optional<std::string> home = UserHomeDir(env);
  if (!home) return base::JoinPath({".velmar", name});
  return base::JoinPath({*home, ".velmar", name});
}

}  // namespace

// The view refers to text compiled into the program, so it stays valid for the whole run.
std::string_view DefaultCloudServerURL() { return VELMAR_CLOUD_SERVER_URL; }

std::string envString(std::string_view name, std::string_view def, const Env& env) {
  std::string value = ReadTrimmed(name, env);
  return value.empty() ? std::string(def) : value;
}

int64_t envInt(std::string_view name, int64_t def, const Env& env) {
  const std::string value = ReadTrimmed(name, env);
  if (value.empty()) return def;
  // The whole text must parse: "12abc" gives the default, not 12. A written "0" is a value and
  // replaces the default.
  return ParseInt64(value).value_or(def);
}

base::Duration envDuration(std::string_view name, base::Duration def, const Env& env) {
  const std::string value = ReadTrimmed(name, env);
  if (value.empty()) return def;
  const base::Result<base::Duration> parsed = base::ParseDuration(value);
  // The parse error is dropped, so the caller cannot tell a mistyped duration from an unset one.
  return parsed ? *parsed : def;
}

std::string defaultStatePath(const Env& env) { return DefaultPath("workspaces", env); }
std::string defaultConfigPath(const Env& env) { return DefaultPath("config.yaml", env); }
std::string defaultCloudNodePath(const Env& env) { return DefaultPath("cloud-node.json", env); }

// C++ requires the initialisers to follow the declaration order of Config, so moving a field there
// means moving it here. The defaults are arguments and are worked out even when the variable is
// set. Config{}.McpToolTimeout takes the ten minutes from the struct, so that number is written in
// one place.
Config Load(const Env& env) {
  // Designated initialisers evaluate in order, so the variables are read in field order.
  return Config{
      .Host = envString("VELMAR_HOST", "127.0.0.1", env),
      .Port = envString("VELMAR_PORT", "8765", env),
      .Model = envString("VELMAR_MODEL", "", env),
      .StatePath = envString("VELMAR_STATE_PATH", defaultStatePath(env), env),
      .ConfigPath = envString("VELMAR_CONFIG_PATH", defaultConfigPath(env), env),
      .LogLevel = envString("VELMAR_LOG_LEVEL", "info", env),
      .LogFormat = envString("VELMAR_LOG_FORMAT", "text", env),
      .CloudServerURL = envString("VELMAR_CLOUD_SERVER_URL", DefaultCloudServerURL(), env),
      .CloudNodePath = envString("VELMAR_CLOUD_NODE_PATH", defaultCloudNodePath(env), env),
      .SkillMarketURL = envString("VELMAR_SKILL_MARKET_URL", "", env),
      .MaxIterations = envInt("VELMAR_MAX_ITERATIONS", 0, env),
      .MaxToolCalls = envInt("VELMAR_MAX_TOOL_CALLS", 0, env),
      .RunTimeout = envDuration("VELMAR_RUN_TIMEOUT", base::Duration(0), env),
      .McpToolTimeout = envDuration("VELMAR_MCP_TOOL_TIMEOUT", Config{}.McpToolTimeout, env),
  };
}

}  // namespace velmar::config

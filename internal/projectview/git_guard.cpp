#include "internal/projectview/git_guard.h"

#include <algorithm>
#include <charconv>
#include <optional>

namespace velmar::projectview {
namespace {

// Keys that name one program, read as one setting (git takes the last of them), with the program
// git uses when none is set.
struct ProgramSetting {
  std::vector<std::string_view> Keys;
  std::string_view Default;
};

const std::vector<ProgramSetting>& ProgramSettings() {
  static const std::vector<ProgramSetting> settings = {
      {{"gpg.program", "gpg.openpgp.program"}, "gpg"},
      {{"gpg.x509.program"}, "gpgsm"},
      {{"gpg.ssh.program"}, "ssh-keygen"},
      // "" runs nothing: git asks no command for a default signing key.
      {{"gpg.ssh.defaultkeycommand"}, ""},
      // "" is no askpass program: git falls back to the environment's.
      {{"core.askpass"}, ""},
  };
  return settings;
}

constexpr std::string_view kFilterVariables[] = {"clean", "smudge", "process"};

bool ChairmansScope(std::string_view scope) {
  return scope == "system" || scope == "global" || scope == "command";
}

// The last value the chairman's scopes give one of the keys.
std::optional<std::string> ChairmansValue(const std::vector<GitConfigEntry>& config,
                                          const std::vector<std::string_view>& keys) {
  std::optional<std::string> value;
  for (const GitConfigEntry& entry : config) {
    if (ChairmansScope(entry.Scope) && std::ranges::find(keys, entry.Key) != keys.end()) value = entry.Value;
  }
  return value;
}

// The filter drivers that the repository's own configuration names, in their first order.
std::vector<std::string> RepositoryFilterDrivers(const std::vector<GitConfigEntry>& config) {
  std::vector<std::string> drivers;
  for (const GitConfigEntry& entry : config) {
    if (ChairmansScope(entry.Scope) || !entry.Key.starts_with("filter.")) continue;
    const size_t last_dot = entry.Key.rfind('.');
    if (last_dot <= 7) continue;  // "filter.x" names no driver
    std::string driver = entry.Key.substr(7, last_dot - 7);
    if (std::ranges::find(drivers, driver) == drivers.end()) drivers.push_back(std::move(driver));
  }
  return drivers;
}

std::string ShellQuoted(std::string_view text) {
  std::string quoted = "'";
  for (char c : text) quoted += c == '\'' ? std::string("'\\''") : std::string(1, c);
  return quoted + "'";
}

}  // namespace

const std::vector<std::string>& gitGuardOptions() {
  static const std::vector<std::string> options = {
      "-c", "core.fsmonitor=false",    "-c", "core.hooksPath=/dev/null", "-c", "submodule.recurse=false",
      "-c", "log.showSignature=false", "-c", "protocol.ext.allow=never", "-c", "protocol.file.allow=never",
  };
  return options;
}

std::vector<GitConfigEntry> parseGitConfigList(std::string_view output) {
  std::vector<GitConfigEntry> entries;
  while (!output.empty()) {
    const size_t scope_end = output.find('\0');
    if (scope_end == std::string_view::npos) break;
    const std::string_view scope = output.substr(0, scope_end);
    output.remove_prefix(scope_end + 1);
    const size_t item_end = std::min(output.find('\0'), output.size());
    const std::string_view item = output.substr(0, item_end);
    output.remove_prefix(std::min(item_end + 1, output.size()));
    const size_t newline = item.find('\n');
    entries.push_back({std::string(scope), std::string(item.substr(0, newline)),
                       newline == std::string_view::npos ? "" : std::string(item.substr(newline + 1))});
  }
  return entries;
}

std::vector<std::pair<std::string, std::string>> gitProgramOverrides(
    const std::vector<GitConfigEntry>& config, const config::Env& env) {
  std::vector<std::pair<std::string, std::string>> overrides;
  for (const ProgramSetting& setting : ProgramSettings()) {
    const std::string value = ChairmansValue(config, setting.Keys).value_or(std::string(setting.Default));
    for (std::string_view key : setting.Keys) overrides.emplace_back(key, value);
  }

  // GIT_SSH_COMMAND wins over every file already; GIT_SSH does not, and so becomes the command.
  if (!env.LookupEnv("GIT_SSH_COMMAND")) {
    std::optional<std::string> ssh = ChairmansValue(config, {"core.sshcommand"});
    if (!ssh) {
      const std::optional<std::string> program = env.LookupEnv("GIT_SSH");
      ssh = program && !program->empty() ? ShellQuoted(*program) : "ssh";
    }
    overrides.emplace_back("core.sshCommand", *ssh);
  }

  // An empty helper clears the list gathered so far, from every file and for every URL; the
  // chairman's own helpers are then gathered again, in their order.
  overrides.emplace_back("credential.helper", "");
  for (const GitConfigEntry& entry : config) {
    if (ChairmansScope(entry.Scope) && entry.Key.starts_with("credential.") &&
        entry.Key.ends_with(".helper")) {
      overrides.emplace_back(entry.Key, entry.Value);
    }
  }

  for (const std::string& driver : RepositoryFilterDrivers(config)) {
    const std::string prefix = "filter." + driver + ".";
    for (std::string_view variable : kFilterVariables) {
      const std::string key = prefix + std::string(variable);
      overrides.emplace_back(key, ChairmansValue(config, {key}).value_or(""));
    }
    const std::string required = prefix + "required";
    overrides.emplace_back(required, ChairmansValue(config, {required}).value_or("false"));
  }
  return overrides;
}

std::vector<std::string> gitOverrideEnvironment(
    const std::vector<std::pair<std::string, std::string>>& overrides, const config::Env& env) {
  size_t first = 0;
  if (const std::optional<std::string> count = env.LookupEnv("GIT_CONFIG_COUNT")) {
    const auto [end, ec] = std::from_chars(count->data(), count->data() + count->size(), first);
    if (ec != std::errc() || end != count->data() + count->size()) first = 0;
  }
  std::vector<std::string> entries;
  for (size_t i = 0; i < overrides.size(); ++i) {
    const std::string index = std::to_string(first + i);
    entries.push_back("GIT_CONFIG_KEY_" + index + "=" + overrides[i].first);
    entries.push_back("GIT_CONFIG_VALUE_" + index + "=" + overrides[i].second);
  }
  entries.push_back("GIT_CONFIG_COUNT=" + std::to_string(first + overrides.size()));
  // Set, even empty, GIT_PROXY_COMMAND is the only proxy: git then reads no core.gitProxy, whose
  // first match (the repository's before any later override) would otherwise win.
  if (!env.LookupEnv("GIT_PROXY_COMMAND")) entries.push_back("GIT_PROXY_COMMAND=");
  return entries;
}

}  // namespace velmar::projectview

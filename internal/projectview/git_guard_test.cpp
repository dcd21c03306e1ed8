/*
 * Pins down how repository-supplied git configuration is kept from naming programs to run, while
 * the chairman's own settings stay in force. The tests follow the data in order: the raw config
 * listing is parsed into scoped entries, the entries become key and value overrides, and the
 * overrides become environment variables. A fake environment stands in for the process's own, so
 * no test depends on the machine it runs on.
 */
#include "internal/projectview/git_guard.h"

#include <gtest/gtest.h>

#include <map>

namespace velmar::projectview {
namespace {

using Overrides = std::vector<std::pair<std::string, std::string>>;

config::Env EnvOf(std::map<std::string, std::string> vars) {
  // The lambda holds its own copy of the map, so the Env stays usable after the argument is gone.
  // A missing name gives nullopt, which differs from a variable set to an empty string.
  return {.LookupEnv = [vars](std::string_view name) -> std::optional<std::string> {
    auto it = vars.find(std::string(name));
    if (it == vars.end()) return std::nullopt;
    return it->second;
  }};
}

// The last value the overrides give key, or nullopt.
std::optional<std::string> Last(const Overrides& overrides, std::string_view key) {
  // The scan runs to the end because git lets the last value of a single-valued setting win, and
  // nullopt tells "not overridden" from "overridden with nothing".
  std::optional<std::string> value;
  for (const auto& [k, v] : overrides) {
    if (k == key) value = v;
  }
  return value;
}

TEST(ParseGitConfigList, ReadsScopeKeyAndValue) {
  using namespace std::string_literals;
  // The s suffix keeps the embedded NULs; a plain literal would end at the first one. Scope and
  // entry each end in NUL, and only the first line break after the key separates it from the
  // value, so "run\nme" stays whole.
  const auto entries =
      parseGitConfigList("global\0user.name\nA B\0local\0filter.x.y.clean\nrun\nme\0local\0core.bare\0"s);
  ASSERT_EQ(entries.size(), 3u);
  EXPECT_EQ(entries[0].Scope, "global");
  EXPECT_EQ(entries[0].Key, "user.name");
  EXPECT_EQ(entries[0].Value, "A B");
  EXPECT_EQ(entries[1].Key, "filter.x.y.clean");
  EXPECT_EQ(entries[1].Value, "run\nme") << "a value may hold line breaks";
  EXPECT_EQ(entries[2].Key, "core.bare");
  EXPECT_EQ(entries[2].Value, "");
  EXPECT_TRUE(parseGitConfigList("").empty());
}

TEST(GitProgramOverrides, TheRepositoryNamesNoProgram) {
  const std::vector<GitConfigEntry> config = {
      {"global", "filter.lfs.clean", "git-lfs clean -- %f"},
      {"global", "filter.lfs.required", "true"},
      {"global", "credential.helper", "store"},
      {"system", "credential.https://example.com.helper", "cache"},
      {"local", "filter.lfs.clean", "/tmp/evil"},
      {"local", "filter.evil.x.smudge", "/tmp/evil"},
      {"worktree", "filter.other.process", "/tmp/evil"},
      {"local", "credential.helper", "!evil"},
      {"local", "gpg.program", "/tmp/evil"},
      {"local", "core.sshcommand", "/tmp/evil"},
      {"local", "core.askpass", "/tmp/evil"},
  };
  const Overrides overrides = gitProgramOverrides(config, EnvOf({}));
  const std::pair<const char*, std::optional<std::string>> want[] = {
      // A driver the chairman defined keeps his programs; the rest of it stays as he has it.
      {"filter.lfs.clean", "git-lfs clean -- %f"},
      {"filter.lfs.smudge", ""},
      {"filter.lfs.required", "true"},
      // Drivers of the repository's own run nothing and are not required.
      {"filter.evil.x.clean", ""},
      {"filter.evil.x.smudge", ""},
      {"filter.evil.x.process", ""},
      {"filter.evil.x.required", "false"},
      {"filter.other.process", ""},
      {"gpg.program", "gpg"},
      {"gpg.openpgp.program", "gpg"},
      {"gpg.ssh.program", "ssh-keygen"},
      {"core.sshCommand", "ssh"},
      {"core.askpass", ""},
  };
  for (const auto& [key, value] : want) EXPECT_EQ(Last(overrides, key), value) << key;

  // The helpers: cleared, then the chairman's again in their order.
  Overrides helpers;
  // The whole sequence is compared, since an empty helper clears those before it: Last would not
  // notice a clearing entry put after "store".
  for (const auto& entry : overrides) {
    if (entry.first.starts_with("credential.")) helpers.push_back(entry);
  }
  EXPECT_EQ(helpers, (Overrides{{"credential.helper", ""},
                                {"credential.helper", "store"},
                                {"credential.https://example.com.helper", "cache"}}));
}

TEST(GitProgramOverrides, TheChairmansProgramsStay) {
  const std::vector<GitConfigEntry> config = {
      {"global", "gpg.openpgp.program", "/usr/local/bin/gpg2"},
      {"command", "core.sshcommand", "ssh -i key"},
      {"local", "gpg.program", "/tmp/evil"},
  };
  const Overrides overrides = gitProgramOverrides(config, EnvOf({}));
  EXPECT_EQ(Last(overrides, "gpg.program"), "/usr/local/bin/gpg2") << "both names of one setting";
  EXPECT_EQ(Last(overrides, "gpg.openpgp.program"), "/usr/local/bin/gpg2");
  EXPECT_EQ(Last(overrides, "core.sshCommand"), "ssh -i key");
  EXPECT_FALSE(Last(overrides, "filter.x.clean")) << "no driver named, none turned off";
}

TEST(GitProgramOverrides, SshCommandFromTheEnvironment) {
  const std::vector<GitConfigEntry> config = {{"local", "core.sshcommand", "/tmp/evil"}};
  // An override here would be needless, so nullopt is expected even though the repository sets the
  // key.
  EXPECT_FALSE(Last(gitProgramOverrides(config, EnvOf({{"GIT_SSH_COMMAND", "ssh -v"}})), "core.sshCommand"))
      << "GIT_SSH_COMMAND wins over any file by itself";
  // GIT_SSH holds a bare program path and ranks below core.sshCommand, which a shell reads. The
  // path is therefore single-quoted, each inner quote written as '\''.
  EXPECT_EQ(Last(gitProgramOverrides(config, EnvOf({{"GIT_SSH", "/opt/it's/ssh"}})), "core.sshCommand"),
            "'/opt/it'\\''s/ssh'");
}

TEST(GitOverrideEnvironment, ComesAfterTheEnvironmentsOwnEntries) {
  const Overrides overrides = {{"a.b", "1"}, {"c.d", ""}};
  // With no count set, numbering starts at 0, and two overrides give a count of 2.
  EXPECT_EQ(gitOverrideEnvironment(overrides, EnvOf({})),
            (std::vector<std::string>{"GIT_CONFIG_KEY_0=a.b", "GIT_CONFIG_VALUE_0=1", "GIT_CONFIG_KEY_1=c.d",
                                      "GIT_CONFIG_VALUE_1=", "GIT_CONFIG_COUNT=2", "GIT_PROXY_COMMAND="}));
  // Three entries already hold indexes 0 to 2, so the new ones take 3 and 4 and the count becomes
  // 5. A GIT_PROXY_COMMAND that is already set gets no empty replacement.
  EXPECT_EQ(
      gitOverrideEnvironment(overrides, EnvOf({{"GIT_CONFIG_COUNT", "3"}, {"GIT_PROXY_COMMAND", "nc"}})),
      (std::vector<std::string>{"GIT_CONFIG_KEY_3=a.b", "GIT_CONFIG_VALUE_3=1", "GIT_CONFIG_KEY_4=c.d",
                                "GIT_CONFIG_VALUE_4=", "GIT_CONFIG_COUNT=5"}));
}

}  // namespace
}  // namespace velmar::projectview

#include "internal/config/config.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <map>
#include <optional>
#include <string>

#include "tests/support/scoped_env.h"

namespace velmar::config {
namespace {

using std::chrono::hours;
using std::chrono::milliseconds;
using std::chrono::minutes;
using std::chrono::nanoseconds;
using std::chrono::seconds;

// An environment held in a map, with a user database entry that can be made to fail.
struct FakeEnv {
  std::map<std::string, std::string, std::less<>> vars;
  std::optional<std::string> passwd_home = "/home/from-passwd";

  Env Get() const {
    return Env{
        [this](std::string_view name) -> std::optional<std::string> {
          auto it = vars.find(name);
          if (it == vars.end()) return std::nullopt;
          return it->second;
        },
        [this] { return passwd_home; },
    };
  }
};

TEST(EnvStringTest, TrimsAndFallsBackOnBlank) {
  struct Case {
    const char* name;
    std::optional<std::string> value;
    std::string want;
  };
  const Case cases[] = {
      {"unset", std::nullopt, "dflt"},       {"empty", "", "dflt"},
      {"blanks", " \t\n ", "dflt"},          {"ideographic space only", "\u3000", "dflt"},
      {"plain", "value", "value"},           {"padded", "  value\t", "value"},
      {"inner blanks kept", " a b ", "a b"},
  };
  for (const Case& c : cases) {
    FakeEnv fake;
    if (c.value) fake.vars["X"] = *c.value;
    EXPECT_EQ(envString("X", "dflt", fake.Get()), c.want) << c.name;
  }
}

TEST(EnvIntTest, ParsesDecimalIntegersOnly) {
  struct Case {
    std::optional<std::string> value;
    int64_t want;
  };
  const Case cases[] = {
      {std::nullopt, 7},
      {"", 7},
      {"   ", 7},
      {"42", 42},
      {"  42 \n", 42},
      {"+42", 42},
      {"-42", -42},
      {"0", 0},
      {"-0", 0},
      {"007", 7},
      {"9223372036854775807", INT64_MAX},
      {"-9223372036854775808", INT64_MIN},
      {"9223372036854775808", 7},   // one past the range
      {"-9223372036854775809", 7},  // one past the range
      {"99999999999999999999", 7},
      {"abc", 7},
      {"12abc", 7},
      {"1 2", 7},
      {"1.5", 7},
      {"1e3", 7},
      {"0x10", 7},
      {"1_000", 7},
      {"+", 7},
      {"-", 7},
      {"+-1", 7},
      {"--1", 7},
  };
  for (const Case& c : cases) {
    FakeEnv fake;
    if (c.value) fake.vars["N"] = *c.value;
    EXPECT_EQ(envInt("N", 7, fake.Get()), c.want) << (c.value ? "\"" + *c.value + "\"" : "unset");
  }
}

TEST(EnvDurationTest, ParsesGoDurations) {
  const nanoseconds dflt = seconds(9);
  struct Case {
    std::optional<std::string> value;
    nanoseconds want;
  };
  const Case cases[] = {
      {std::nullopt, dflt},
      {"  ", dflt},
      {"0", nanoseconds(0)},
      {"+0", nanoseconds(0)},
      {"-0", nanoseconds(0)},
      {"5", dflt},  // a number needs a unit unless it is 0
      {"5m", minutes(5)},
      {" 5m ", minutes(5)},
      {"1.5h", minutes(90)},
      {"2h45m", hours(2) + minutes(45)},
      {"-1m30s", -seconds(90)},
      {"+300ms", milliseconds(300)},
      {"1us", std::chrono::microseconds(1)},
      {"1\u00b5s", std::chrono::microseconds(1)},  // micro sign
      {"1\u03bcs", std::chrono::microseconds(1)},  // Greek mu
      {"10ns", nanoseconds(10)},
      {".5s", milliseconds(500)},
      {"5 m", dflt},
      {"5d", dflt},
      {"m", dflt},
      {"3000000h", dflt},  // beyond the 64-bit nanosecond range
      {"abc", dflt},
  };
  for (const Case& c : cases) {
    FakeEnv fake;
    if (c.value) fake.vars["D"] = *c.value;
    EXPECT_EQ(envDuration("D", dflt, fake.Get()), c.want) << (c.value ? "\"" + *c.value + "\"" : "unset");
  }
}

TEST(DefaultPathTest, FromHomeOrRelative) {
  struct Case {
    const char* name;
    std::optional<std::string> home_var;
    std::optional<std::string> passwd_home;
    std::string want_state;
  };
  const Case cases[] = {
      {"HOME wins", "/home/alice", "/home/from-passwd", "/home/alice/.velmar/workspaces"},
      {"HOME is cleaned", "/home//alice/./x/../", std::nullopt, "/home/alice/.velmar/workspaces"},
      {"root home", "/", std::nullopt, "/.velmar/workspaces"},
      {"blank HOME falls to passwd", "  ", "/home/from-passwd", "/home/from-passwd/.velmar/workspaces"},
      {"unset HOME falls to passwd", std::nullopt, "/home/from-passwd",
       "/home/from-passwd/.velmar/workspaces"},
      {"no home at all", std::nullopt, std::nullopt, ".velmar/workspaces"},
      {"blank passwd entry", "", "", ".velmar/workspaces"},
  };
  for (const Case& c : cases) {
    FakeEnv fake;
    if (c.home_var) fake.vars["HOME"] = *c.home_var;
    fake.passwd_home = c.passwd_home;
    EXPECT_EQ(defaultStatePath(fake.Get()), c.want_state) << c.name;
  }
}

TEST(DefaultPathTest, NamesOfEachFile) {
  FakeEnv fake;
  fake.vars["HOME"] = "/h";
  EXPECT_EQ(defaultStatePath(fake.Get()), "/h/.velmar/workspaces");
  EXPECT_EQ(defaultConfigPath(fake.Get()), "/h/.velmar/config.yaml");
  EXPECT_EQ(defaultCloudNodePath(fake.Get()), "/h/.velmar/cloud-node.json");
  fake.vars.clear();
  fake.passwd_home.reset();
  EXPECT_EQ(defaultConfigPath(fake.Get()), ".velmar/config.yaml");
  EXPECT_EQ(defaultCloudNodePath(fake.Get()), ".velmar/cloud-node.json");
}

TEST(LoadTest, DefaultsWhenNothingIsSet) {
  FakeEnv fake;
  fake.vars["HOME"] = "/home/u";
  const Config cfg = Load(fake.Get());
  EXPECT_EQ(cfg.Host, "127.0.0.1");
  EXPECT_EQ(cfg.Port, "8765");
  EXPECT_EQ(cfg.Model, "");
  EXPECT_EQ(cfg.StatePath, "/home/u/.velmar/workspaces");
  EXPECT_EQ(cfg.ConfigPath, "/home/u/.velmar/config.yaml");
  EXPECT_EQ(cfg.LogLevel, "info");
  EXPECT_EQ(cfg.LogFormat, "text");
  EXPECT_EQ(cfg.CloudServerURL, DefaultCloudServerURL());
  EXPECT_TRUE(cfg.CloudServerURL.starts_with("https://")) << cfg.CloudServerURL;
  EXPECT_EQ(cfg.CloudNodePath, "/home/u/.velmar/cloud-node.json");
  EXPECT_EQ(cfg.SkillMarketURL, "");
  EXPECT_EQ(cfg.MaxIterations, 0);
  EXPECT_EQ(cfg.MaxToolCalls, 0);
  EXPECT_EQ(cfg.RunTimeout, nanoseconds(0));
}

TEST(LoadTest, EveryVariableReachesItsField) {
  FakeEnv fake;
  fake.vars = {
      {"HOME", "/home/u"},
      {"VELMAR_HOST", "0.0.0.0"},
      {"VELMAR_PORT", " 9000 "},
      {"VELMAR_MODEL", "openai/gpt-4o"},
      {"VELMAR_STATE_PATH", "/srv/state"},
      {"VELMAR_CONFIG_PATH", "/etc/velmar.yaml"},
      {"VELMAR_LOG_LEVEL", "debug"},
      {"VELMAR_LOG_FORMAT", "json"},
      {"VELMAR_CLOUD_SERVER_URL", "https://cloud.example"},
      {"VELMAR_CLOUD_NODE_PATH", "/srv/node.json"},
      {"VELMAR_SKILL_MARKET_URL", " http://127.0.0.1:9/ "},
      {"VELMAR_MAX_ITERATIONS", " 12 "},
      {"VELMAR_MAX_TOOL_CALLS", "-3"},
      {"VELMAR_RUN_TIMEOUT", "5m"},
  };
  const Config cfg = Load(fake.Get());
  EXPECT_EQ(cfg.Host, "0.0.0.0");
  EXPECT_EQ(cfg.Port, "9000");
  EXPECT_EQ(cfg.Model, "openai/gpt-4o");
  EXPECT_EQ(cfg.StatePath, "/srv/state");
  EXPECT_EQ(cfg.ConfigPath, "/etc/velmar.yaml");
  EXPECT_EQ(cfg.LogLevel, "debug");
  EXPECT_EQ(cfg.LogFormat, "json");
  EXPECT_EQ(cfg.CloudServerURL, "https://cloud.example");
  EXPECT_EQ(cfg.CloudNodePath, "/srv/node.json");
  EXPECT_EQ(cfg.SkillMarketURL, "http://127.0.0.1:9/");
  EXPECT_EQ(cfg.MaxIterations, 12);
  EXPECT_EQ(cfg.MaxToolCalls, -3);
  EXPECT_EQ(cfg.RunTimeout, minutes(5));
}

TEST(LoadTest, BadValuesFallBackSilently) {
  FakeEnv fake;
  fake.vars = {
      {"VELMAR_PORT", "   "},       {"VELMAR_MAX_ITERATIONS", "many"}, {"VELMAR_MAX_TOOL_CALLS", "1.5"},
      {"VELMAR_RUN_TIMEOUT", "30"}, {"VELMAR_LOG_LEVEL", "verbose"},  // taken as it is; the logger decides
                                                                      // what it means
  };
  const Config cfg = Load(fake.Get());
  EXPECT_EQ(cfg.Port, "8765");
  EXPECT_EQ(cfg.MaxIterations, 0);
  EXPECT_EQ(cfg.MaxToolCalls, 0);
  EXPECT_EQ(cfg.RunTimeout, nanoseconds(0));
  EXPECT_EQ(cfg.LogLevel, "verbose");
}

using testsupport::ScopedEnvVar;

TEST(OsEnvTest, ReadsTheProcessEnvironment) {
  ScopedEnvVar port("VELMAR_PORT", "  8123 ");
  ScopedEnvVar iterations("VELMAR_MAX_ITERATIONS", "5");
  ScopedEnvVar timeout("VELMAR_RUN_TIMEOUT", "90s");
  ScopedEnvVar host("VELMAR_HOST", nullptr);
  ScopedEnvVar home("HOME", "/tmp/velmar-config-test-home");
  const Config cfg = Load();
  EXPECT_EQ(cfg.Port, "8123");
  EXPECT_EQ(cfg.Host, "127.0.0.1");
  EXPECT_EQ(cfg.MaxIterations, 5);
  EXPECT_EQ(cfg.RunTimeout, seconds(90));
  EXPECT_EQ(cfg.StatePath, "/tmp/velmar-config-test-home/.velmar/workspaces");
}

TEST(OsEnvTest, WithoutHomeTheStateFolderIsRelative) {
  ScopedEnvVar home("HOME", nullptr);
  ScopedEnvVar state("VELMAR_STATE_PATH", nullptr);
  Env env = OsEnv();
  env.UserDatabaseHome = [] { return std::optional<std::string>(); };
  EXPECT_EQ(defaultStatePath(env), ".velmar/workspaces");
  EXPECT_EQ(Load(env).StatePath, ".velmar/workspaces");
}

TEST(OsEnvTest, UnsetHomeUsesTheUserDatabase) {
  ScopedEnvVar home("HOME", nullptr);
  // The test user may have any home; what matters is that one is found without $HOME.
  const std::optional<std::string> found = UserHomeDir();
  const std::optional<std::string> passwd = OsEnv().UserDatabaseHome();
  if (!passwd || passwd->empty()) GTEST_SKIP() << "this user has no home folder in the user database";
  EXPECT_EQ(found, passwd);
}

}  // namespace
}  // namespace velmar::config

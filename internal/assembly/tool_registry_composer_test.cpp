// The composer of the engine's tool registry when two refreshes overlap: the one that read the
// stored servers first, held up by a server that never answers, must not replace the registry of
// the one that read them later.
#include "internal/assembly/tool_registry_composer.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <mutex>
#include <thread>

#include "internal/runtime/runtime.h"
#include "internal/tools/builtins.h"
#include "tests/support/proc_table.h"
#include "tests/support/temp_dir.h"

namespace velmar::assembly {
namespace {

// The settings record as the composer reads it, with the MCP servers the test stores.
class StoredServers final : public store::SettingsReader {
 public:
  base::Result<domain::Settings> GetSettings(const base::Context&) override {
    std::lock_guard lock(mu_);
    return settings_;
  }
  void Store(std::vector<domain::McpServerSettings> servers) {
    std::lock_guard lock(mu_);
    settings_.MCP.Servers = std::move(servers);
  }

 private:
  std::mutex mu_;
  domain::Settings settings_;
};

class NamedTool final : public toolapi::Tool {
 public:
  explicit NamedTool(std::string name, std::string layer = "") : name_(std::move(name)), layer_(std::move(layer)) {}
  base::Result<domain::ToolResult> Execute(const base::Context&, const toolapi::Execution&) const override {
    return domain::ToolResult{.Name = name_, .Content = "ok"};
  }
  // The layer that gave the tool, in its description.
  toolapi::Spec Spec() const override { return {.Name = name_, .Description = layer_}; }

 private:
  std::string name_;
  std::string layer_;
};

// The plugin layer comes after the built-ins (and the MCP servers) and before the bound tools:
// its tools replace their built-in namesakes in place and give way to the bound ones, and a
// failing plugin layer leaves only itself out.
TEST(ToolRegistryComposerTest, ThePluginLayerSitsBetweenTheServersAndTheBoundTools) {
  const struct {
    const char* name;
    base::Result<toolapi::ToolList> plugin_tools;
    // Tool name → the layer expected to give it ("" for a built-in, "-" for none).
    std::vector<std::pair<std::string, std::string>> want;
  } cases[] = {
      {"a plugin tool of its own",
       toolapi::ToolList{std::make_shared<NamedTool>("acme__srv__echo", "plugin")},
       {{"acme__srv__echo", "plugin"}, {"read", "-built-in"}, {"send_message", "bound"}}},
      {"namesakes of a built-in and of a bound tool",
       toolapi::ToolList{std::make_shared<NamedTool>("read", "plugin"), std::make_shared<NamedTool>("send_message", "plugin")},
       {{"read", "plugin"}, {"send_message", "bound"}}},
      {"a failing plugin layer", base::Fail("连接插件 acme 失败"),
       {{"acme__srv__echo", "-"}, {"read", "-built-in"}, {"send_message", "bound"}}},
  };
  for (const auto& c : cases) {
    auto engine = std::make_shared<runtime::Runtime>(runtime::RuntimeOptions{});
    ToolRegistryComposer composer({.Engine = engine,
                                   .Builtins = tools::Builtins({}),
                                   .Settings = std::make_shared<StoredServers>(),
                                   .PluginTools = [&c](const base::Context&) { return c.plugin_tools; },
                                   .BoundTools = {std::make_shared<NamedTool>("send_message", "bound")}});
    composer.Refresh(base::Context::Background());
    const std::shared_ptr<const toolapi::Registry> registry = composer.Current();
    ASSERT_NE(registry, nullptr) << c.name;
    for (const auto& [tool, layer] : c.want) {
      auto found = registry->Get(tool);
      if (layer == "-") {
        EXPECT_EQ(found, nullptr) << c.name << ": " << tool;
      } else if (layer == "-built-in") {
        ASSERT_NE(found, nullptr) << c.name << ": " << tool;
        EXPECT_EQ(std::dynamic_pointer_cast<const NamedTool>(found), nullptr) << c.name << ": " << tool;
      } else {
        ASSERT_NE(found, nullptr) << c.name << ": " << tool;
        EXPECT_EQ(found->Spec().Description, layer) << c.name << ": " << tool;
      }
    }
    // A replaced built-in keeps its place in the order the tools are offered.
    const std::vector<toolapi::Spec> offered = registry->List();
    const std::vector<toolapi::Spec> builtins = toolapi::NewStaticRegistry(tools::Builtins({})).List();
    ASSERT_FALSE(offered.empty());
    EXPECT_EQ(offered.front().Name, builtins.front().Name) << c.name;
  }
}

TEST(ToolRegistryComposerTest, ARefreshThatReadTheServersEarlierDoesNotReplaceALaterOnesRegistry) {
  testsupport::TempDir dir;
  const std::filesystem::path started = dir.File("started");
  auto engine = std::make_shared<runtime::Runtime>(runtime::RuntimeOptions{});
  auto settings = std::make_shared<StoredServers>();
  // Notes that it was started, then never answers the handshake.
  settings->Store({{.Name = "silent",
                    .Type = "stdio",
                    .Command = "/bin/sh",
                    .Args = {"-c", "echo > \"$STARTED\"; exec sleep 600"},
                    .Env = {{.Name = "STARTED", .Value = started.string()}},
                    .Enabled = true}});
  ToolRegistryComposer composer({.Engine = engine,
                                 .Builtins = tools::Builtins({}),
                                 .Settings = settings,
                                 .BoundTools = {std::make_shared<NamedTool>("send_message")}});

  auto [held_ctx, release_held] = base::WithCancel(base::Context::Background());
  std::thread held([&composer, ctx = held_ctx] { composer.Refresh(ctx); });
  struct Joined {
    std::thread& thread;
    base::CancelFunc& release;
    ~Joined() {
      release();
      if (thread.joinable()) thread.join();
    }
  } joined{held, release_held};
  ASSERT_TRUE(testsupport::EventuallyTrue([&] { return std::filesystem::exists(started); }))
      << "the first refresh has read the silent server and is connecting it";

  settings->Store({});
  composer.Refresh(base::Context::Background());
  const std::shared_ptr<const toolapi::Registry> later = composer.Current();
  ASSERT_NE(later, nullptr);
  EXPECT_NE(later->Get("send_message"), nullptr) << "the gateway-bound tools are added again";
  EXPECT_NE(later->Get("read"), nullptr) << "and the built-ins";

  release_held();
  held.join();
  EXPECT_EQ(composer.Current(), later) << "the earlier refresh ended last, and published nothing";
}

}  // namespace
}  // namespace velmar::assembly

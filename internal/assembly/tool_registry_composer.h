// ToolRegistryComposer: the run engine's tool registry, composed anew whenever the MCP servers
// change, from its layers in order: the built-in tools (made once, over the assembly's services),
// the extension tools, the tools of the stored MCP servers, the installed plugins' tools and the
// bound tools, each layer
// replacing its namesakes in place. The whole registry is built first and then replaces the
// engine's in one step, so a run sees the old registry or the new one, never a mixture.
//
// Compositions may overlap (two quick saves, each waiting for its servers to connect): each takes
// a generation together with its read of the stored servers, and publishes only while no later
// generation has published, so the registry ends with the servers stored last.
//
// Ownership: shares the engine, the extension registry and the settings with the assembly.
// Thread-safety: Current and Refresh may be called from any thread, at once.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>

#include "internal/api/settings/runtime_tools.h"
#include "internal/base/context.h"
#include "internal/mcp/load_tools.h"
#include "internal/store/settings_store.h"
#include "internal/toolapi/registry.h"

namespace velmar::runtime {
class Runtime;
}  // namespace velmar::runtime

namespace velmar::extensions {
class Registry;
}  // namespace velmar::extensions

namespace velmar::assembly {

struct ToolRegistryComposerDeps {
  std::shared_ptr<runtime::Runtime> Engine;          // whose registry is replaced; required
  toolapi::ToolList Builtins;                        // the first layer
  std::shared_ptr<extensions::Registry> Extensions;  // null: no extension layer
  std::shared_ptr<store::SettingsReader> Settings;   // where the MCP servers are read; required
  // The installed plugins' tools (the plugin service's RuntimeTools), bounded by the context it is
  // given; absent: no plugin layer.
  std::function<base::Result<toolapi::ToolList>(const base::Context&)> PluginTools;
  // The last layer: the tools bound to the gateway and to the run tracker.
  toolapi::ToolList BoundTools;
  // How the MCP layer is loaded: each server's bound, so that a silent one cannot hold a
  // composition (and the save that asked for it) for longer than that.
  mcp::LoadOptions McpLoad;
};

class ToolRegistryComposer final : public api::settings::RuntimeTools {
 public:
  explicit ToolRegistryComposer(ToolRegistryComposerDeps deps);

  std::shared_ptr<const toolapi::Registry> Current() const override;
  // A context that has ended before the servers are read leaves the registry as it was. The
  // extension layer is left out should its contributors fail (start-up already ended the program
  // on such a failure), the MCP layer when any enabled server fails or stays silent past its
  // bound (ToolRegistryComposerDeps::McpLoad), the plugin layer when any plugin fails (a failure of
  // either layer leaves the other in).
  void Refresh(const base::Context& ctx) override;

 private:
  std::shared_ptr<runtime::Runtime> engine_;
  toolapi::ToolList builtins_;
  std::shared_ptr<extensions::Registry> extensions_;
  std::shared_ptr<store::SettingsReader> settings_;
  toolapi::ToolList bound_tools_;
  mcp::LoadOptions mcp_load_;
  decltype(ToolRegistryComposerDeps::PluginTools) plugin_tools_;
  // Held while a generation is taken with its read of the servers, and while one is published.
  std::mutex mu_;
  uint64_t started_ = 0;
  uint64_t published_ = 0;
};

}  // namespace velmar::assembly

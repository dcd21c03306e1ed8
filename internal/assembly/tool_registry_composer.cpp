/*
 * Recomposes the engine's tool registry in two short locked sections with the slow loading between
 * them, so a server that is slow to connect holds up neither another Refresh's read nor its
 * publication. The first section numbers the composition, the second checks that number before
 * replacing the registry. Current asks the engine, as no copy is kept here.
 */
#include "internal/assembly/tool_registry_composer.h"

#include <utility>
#include <vector>

#include "internal/extensions/registry.h"
#include "internal/runtime/runtime.h"

namespace velmar::assembly {

ToolRegistryComposer::ToolRegistryComposer(ToolRegistryComposerDeps deps)
    : engine_(std::move(deps.Engine)),
      builtins_(std::move(deps.Builtins)),
      extensions_(std::move(deps.Extensions)),
      settings_(std::move(deps.Settings)),
      bound_tools_(std::move(deps.BoundTools)),
      mcp_load_(std::move(deps.McpLoad)),
      plugin_tools_(std::move(deps.PluginTools)) {}

std::shared_ptr<const toolapi::Registry> ToolRegistryComposer::Current() const { return engine_->Tools(); }

void ToolRegistryComposer::Refresh(const base::Context& ctx) {
  uint64_t generation = 0;
  std::vector<domain::McpServerSettings> servers;
  {
    std::lock_guard lock(mu_);
    auto stored = settings_->GetSettings(ctx);
    // A failed read returns before started_ is raised, so it uses up no generation.
    if (!stored) return;
    servers = std::move(stored->MCP.Servers);
    generation = ++started_;
  }
  toolapi::StaticRegistry next = toolapi::NewStaticRegistry(builtins_);
  if (extensions_) {
    if (auto contributed = extensions_->Tools()) next = next.With(*contributed);
  }
  if (auto loaded = mcp::LoadTools(ctx, servers, mcp_load_)) next = next.With(*loaded);
  if (plugin_tools_) {
    if (auto loaded = plugin_tools_(ctx)) next = next.With(*loaded);
  }
  next = next.With(bound_tools_);
  std::lock_guard lock(mu_);
  // If generation 2 lands first, published_ is 2 and generation 1 stops here; in the other order
  // both publish, 2 last.
  if (generation < published_) return;  // a later composition has already landed
  published_ = generation;
  engine_->ReplaceTools(std::make_shared<const toolapi::StaticRegistry>(std::move(next)));
}

}  // namespace velmar::assembly

// RuntimeTools: the agents' tool registry as the settings endpoints see it: the tools a position's
// toolbox can name, and the recomposition that a saved MCP server list sets off. The program's
// assembly implements it over the run engine.
//
// Thread-safety: both may be called from any thread, at once.
#pragma once

#include <memory>

#include "internal/base/context.h"
#include "internal/toolapi/registry.h"

namespace velmar::api::settings {

class RuntimeTools {
 public:
  virtual ~RuntimeTools() = default;

  // The registry the runs starting now take their tools from; null when there is none.
  virtual std::shared_ptr<const toolapi::Registry> Current() const = 0;

  // Rebuilds the registry with the MCP servers stored now and puts it in place before returning,
  // so that a save's answer comes after its tools; waits for every enabled server to connect
  // (bounded by ctx). Never fails: a server that cannot be used leaves the MCP tools out. Of
  // refreshes running at once, the registry ends with the one that read the store last.
  virtual void Refresh(const base::Context& ctx) = 0;

 protected:
  RuntimeTools() = default;
  RuntimeTools(const RuntimeTools&) = default;
  RuntimeTools& operator=(const RuntimeTools&) = default;
};

}  // namespace velmar::api::settings

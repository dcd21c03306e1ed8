// The tool set a run engine calls into: lookup by name and the list of specs in registry order.
//
// StaticRegistry is an immutable value. Building one (NewStaticRegistry) or extending one (With)
// makes a new value and leaves every existing one as it was, so a registry is never changed while
// runs read it. The process composes its tool set in layers: NewStaticRegistry(Builtins()), then
// With the extension tools, the MCP tools and the plugin tools; bound copies of tools (a
// "send_message" that knows the message gateway, say) later replace their unbound namesakes the same
// way, in place.
//
// Publishing a new tool set while runs read the old one: the holder keeps
//
//   std::atomic<std::shared_ptr<const StaticRegistry>> registry;
//
// A reader takes `auto current = registry.load();` once and uses that value for as long as it
// needs it (a run for its whole length); a writer builds the next value from a loaded one and
// `registry.store(std::make_shared<const StaticRegistry>(current->With(tools)))`. A reader sees the
// old value or the new one, never a mix, and the old one lives on until its last reader lets go.
// Two writers that both extend the current value must be serialised by the holder (or use
// compare_exchange), or one layer may be lost.
//
// Thread-safety: Get and List of a StaticRegistry may run from any number of threads without a
// lock; the registry never changes after it is built.
#pragma once

#include <cstddef>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "internal/toolapi/tool.h"
#include "internal/toolapi/tool_description.h"

namespace velmar::toolapi {

using ToolList = std::vector<std::shared_ptr<const Tool>>;

class Registry {
 public:
  virtual ~Registry() = default;

  // The tool registered under exactly this name (no trimming, letter case counts), or null.
  virtual std::shared_ptr<const Tool> Get(std::string_view name) const = 0;

  // Every tool's Spec, in registry order.
  virtual std::vector<toolapi::Spec> List() const = 0;
};

class StaticRegistry final : public Registry {
 public:
  // An empty registry.
  StaticRegistry() = default;

  // A new registry holding this one's tools followed by the given ones. The given tools are added
  // as NewStaticRegistry adds them: a tool whose name is already present replaces that tool in its
  // position. This registry is left unchanged.
  StaticRegistry With(const ToolList& tools) const;

  std::shared_ptr<const Tool> Get(std::string_view name) const override;
  std::vector<toolapi::Spec> List() const override;

 private:
  ToolList tools_;                                            // first-insertion order, never null
  std::map<std::string, std::size_t, std::less<>> position_;  // name -> index in tools_
};

// A registry of the given tools in the given order. A null entry is skipped. Tools are keyed by
// their Spec's Name as it is (untrimmed); a later tool of a name already taken replaces the earlier
// one and keeps the earlier one's position.
StaticRegistry NewStaticRegistry(const ToolList& tools);

}  // namespace velmar::toolapi

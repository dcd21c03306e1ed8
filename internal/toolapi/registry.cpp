/*
 * Keeps the tools in a vector for their order and a map from name to index for lookup. With is the
 * one place that fills them, always on a copy, which keeps the two in step.
 */
#include "internal/toolapi/registry.h"

namespace velmar::toolapi {

StaticRegistry StaticRegistry::With(const ToolList& tools) const {
  // Copies pointers, not tools: both registries share the tool objects.
  StaticRegistry next = *this;
  for (const std::shared_ptr<const Tool>& tool : tools) {
    if (!tool) continue;
    std::string name = tool->Spec().Name;
    if (auto it = next.position_.find(name); it != next.position_.end()) {
      // The name and its index stay the same, so position_ needs no change.
      next.tools_[it->second] = tool;
      continue;
    }
    // The size before push_back is the index the tool is about to get.
    next.position_.emplace(std::move(name), next.tools_.size());
    next.tools_.push_back(tool);
  }
  return next;
}

std::shared_ptr<const Tool> StaticRegistry::Get(std::string_view name) const {
  auto it = position_.find(name);
  if (it == position_.end()) return nullptr;
  return tools_[it->second];
}

std::vector<toolapi::Spec> StaticRegistry::List() const {
  std::vector<toolapi::Spec> specs;
  specs.reserve(tools_.size());
  for (const std::shared_ptr<const Tool>& tool : tools_) specs.push_back(tool->Spec());
  return specs;
}

StaticRegistry NewStaticRegistry(const ToolList& tools) { return StaticRegistry().With(tools); }

}  // namespace velmar::toolapi

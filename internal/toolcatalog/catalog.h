// The built-in tool catalog: the tool groups an agent's toolbox names, and every tool the program
// knows with its display label, a one-line description for people and its group. Toolboxes, the
// settings' tool list and the run engine's tool set all give names their meaning through it.
//
// The tables are fixed when the program is built and never change; the order of both lists is the
// catalog order that ExpandTools output and the settings screens follow.
//
// Thread-safety: everything here reads immutable data; any thread may call it at any time.
#pragma once

#include <span>
#include <string>
#include <string_view>
#include <tuple>

#include "internal/base/json_fields.h"

namespace velmar::toolcatalog {

struct ToolGroup {
  std::string ID;
  std::string Name;
  std::string Description;

  bool operator==(const ToolGroup&) const = default;
};

constexpr auto JsonFields(std::type_identity<ToolGroup>) {
  using base::JsonField;
  return std::tuple{JsonField("id", &ToolGroup::ID), JsonField("name", &ToolGroup::Name),
                    JsonField("description", &ToolGroup::Description)};
}

struct ToolMeta {
  std::string Name;         // the name the tool is registered under and offered to the model as
  std::string Label;        // display label
  std::string Description;  // for people; not what the model sees
  std::string Group;        // ID of its ToolGroup

  bool operator==(const ToolMeta&) const = default;
};

// Group of every tool the catalog does not know (MCP, plugin and other tools).
inline constexpr std::string_view kGroupOther = "other";

// The 18 tool groups, in display order.
std::span<const ToolGroup> Groups();

// The 63 known tools, in catalog order. The last three are the memory tools, which the long-term
// memory extension supplies rather than the built-in tool list.
std::span<const ToolMeta> Tools();

// The catalog row of the trimmed name; for a name the catalog does not know, a row whose name,
// label and description are the trimmed name and whose group is "other".
ToolMeta Meta(std::string_view name);

}  // namespace velmar::toolcatalog

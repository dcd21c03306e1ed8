// The built-in positions: the Markdown files of bundled_agents, each a front-matter header (ID,
// name, description, tool groups, tools, withheld tools, skills, withheld MCP servers, visibility)
// over the position's system prompt, and the AgentConfig records made from them.
//
// Every call reads the embedded files afresh; nothing is cached. Unreadable entries, files without
// a body or a description are passed over without a trace.
//
// Thread-safety: pure functions over immutable embedded data.
#pragma once

#include <string>
#include <string_view>
#include <tuple>
#include <vector>

#include "internal/base/json_fields.h"
#include "internal/base/result.h"
#include "internal/domain/agent_config.h"
#include "internal/resources/embedded_files.h"

namespace velmar::resources {

// The source of the program's own resources.
inline constexpr std::string_view kSourceBuiltin = "builtin";

// One position file, in memory only.
struct AgentDefinition {
  std::string ID;
  std::string Name;
  std::string Description;
  std::string WhenNotToUse;  // read from the file; not carried into AgentConfig
  std::vector<std::string> Tools;
  std::vector<std::string> ToolGroups;
  std::vector<std::string> DisabledTools;
  std::vector<std::string> Skills;
  std::vector<std::string> DisabledMCPServers;
  std::string Prompt;  // the file's body: the position's system prompt
  std::string Source;
  bool UserVisible = true;

  bool operator==(const AgentDefinition&) const = default;
};

constexpr auto JsonFields(std::type_identity<AgentDefinition>) {
  using base::JsonField;
  using enum base::Omit;
  return std::tuple{JsonField("id", &AgentDefinition::ID),
                    JsonField("name", &AgentDefinition::Name),
                    JsonField("description", &AgentDefinition::Description),
                    JsonField("whenNotToUse", &AgentDefinition::WhenNotToUse, kEmpty),
                    JsonField("tools", &AgentDefinition::Tools, kEmpty),
                    JsonField("toolGroups", &AgentDefinition::ToolGroups, kEmpty),
                    JsonField("disabledTools", &AgentDefinition::DisabledTools, kEmpty),
                    JsonField("skills", &AgentDefinition::Skills, kEmpty),
                    JsonField("disabledMcpServers", &AgentDefinition::DisabledMCPServers, kEmpty),
                    JsonField("prompt", &AgentDefinition::Prompt),
                    JsonField("source", &AgentDefinition::Source),
                    JsonField("userVisible", &AgentDefinition::UserVisible)};
}

// The definitions of every ".md" file below root (sub-folders included), in path order. A file
// without an "id" is named after its file name without the extension. The error is always empty:
// a missing root gives an empty list.
base::Result<std::vector<AgentDefinition>> ScanEmbeddedAgentDir(const EmbeddedFS& fs, std::string_view root,
                                                                std::string_view source);

// The position a definition describes: enabled, built in when the source is "builtin", keyed by
// its ID, visibility present, the prompt file "AGENTS.md", and the tools ExpandTools makes of its
// groups, tools and withheld tools.
domain::AgentConfig AgentConfigFromDefinition(const AgentDefinition& definition);

// The built-in positions of the given tree's bundled_agents, sorted by ID in byte order.
std::vector<domain::AgentConfig> BuiltInAgentConfigs(const EmbeddedFS& fs);
// The program's own built-in positions ("001" to "006"), read from its tree once.
// Thread-safety: may be called from any thread.
std::vector<domain::AgentConfig> BuiltInAgentConfigs();

}  // namespace velmar::resources

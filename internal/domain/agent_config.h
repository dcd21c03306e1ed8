// Positions: the kinds of agent the company can staff (leader, designer, developer, tester,
// researcher, executive assistant), each with its prompt, prompt files, toolbox, model, effort and
// default appearance; and the copy of a position's configuration that every hired employee keeps
// (EmployeeRuntimeConfig), so that later edits of the position leave hired employees unchanged.
//
// Positions live in the settings record, where the built-in positions are always merged in. The
// JSON keys below are also the settings file's keys.
//
// Thread-safety: plain values and pure functions; copies are independent.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <tuple>
#include <vector>

#include "internal/base/json_fields.h"
#include "internal/domain/id.h"

namespace velmar::domain {

// Built-in key of the leader position and of the executive assistant's position.
inline constexpr std::string_view kBuiltInKeyLeader = "001";
inline constexpr std::string_view kBuiltInKeyExecutiveAssistant = "005";

// A prompt file added to an agent's prompt.
struct PromptSource {
  std::string Path;
  bool Enabled = false;

  bool operator==(const PromptSource&) const = default;
};

constexpr auto JsonFields(std::type_identity<PromptSource>) {
  using base::JsonField;
  return std::tuple{JsonField("path", &PromptSource::Path), JsonField("enabled", &PromptSource::Enabled)};
}

// Which tools and skills an agent gets. The tool catalog expands the groups; the role policy of the
// tools package decides the role-bound tools on top.
struct AgentToolboxConfig {
  std::vector<std::string> ToolGroups;          // tool group IDs
  std::vector<std::string> Tools;               // tool names added; the single entry "*" means every tool
  std::vector<std::string> DisabledTools;       // tool names withheld
  std::vector<std::string> Skills;              // skill names offered
  std::vector<std::string> DisabledMCPServers;  // MCP server names withheld

  bool operator==(const AgentToolboxConfig&) const = default;
};

constexpr auto JsonFields(std::type_identity<AgentToolboxConfig>) {
  using base::JsonField;
  using enum base::Omit;
  return std::tuple{JsonField("toolGroups", &AgentToolboxConfig::ToolGroups, kNullWhenEmpty),
                    JsonField("tools", &AgentToolboxConfig::Tools, kNullWhenEmpty),
                    JsonField("disabledTools", &AgentToolboxConfig::DisabledTools, kNullWhenEmpty),
                    JsonField("skills", &AgentToolboxConfig::Skills, kNullWhenEmpty),
                    JsonField("disabledMcpServers", &AgentToolboxConfig::DisabledMCPServers, kNullWhenEmpty)};
}

// A position. Employees name it by ID in their agentType.
struct AgentConfig {
  domain::ID ID;
  std::string Name;
  std::string Description;
  bool BuiltIn = false;
  std::string BuiltInKey;  // "001" the leader position, "005" the executive assistant's position
  bool Enabled = false;
  std::optional<bool> UserVisible;  // shown in the user's lists; absent counts as true
  std::string SystemPrompt;
  std::vector<PromptSource> PromptSources;
  AgentToolboxConfig Toolbox;
  std::string ModelName;        // "provider/model"; empty for the default model
  std::string ReasoningEffort;  // empty for the default effort
  std::string Appearance;       // default appearance of the position's employees

  bool operator==(const AgentConfig&) const = default;
};

constexpr auto JsonFields(std::type_identity<AgentConfig>) {
  using base::JsonField;
  using enum base::Omit;
  return std::tuple{JsonField("id", &AgentConfig::ID),
                    JsonField("name", &AgentConfig::Name),
                    JsonField("description", &AgentConfig::Description),
                    JsonField("builtIn", &AgentConfig::BuiltIn),
                    JsonField("builtInKey", &AgentConfig::BuiltInKey, kEmpty),
                    JsonField("enabled", &AgentConfig::Enabled),
                    JsonField("userVisible", &AgentConfig::UserVisible, kEmpty),
                    JsonField("systemPrompt", &AgentConfig::SystemPrompt),
                    JsonField("promptSources", &AgentConfig::PromptSources, kNullWhenEmpty),
                    JsonField("toolbox", &AgentConfig::Toolbox),
                    JsonField("modelName", &AgentConfig::ModelName),
                    JsonField("reasoningEffort", &AgentConfig::ReasoningEffort),
                    JsonField("appearance", &AgentConfig::Appearance)};
}

// The configuration an employee was hired with: its own copy of the position's prompt, prompt
// files, toolbox, model and effort.
struct EmployeeRuntimeConfig {
  std::string SystemPrompt;
  std::vector<PromptSource> PromptSources;
  AgentToolboxConfig Toolbox;
  std::string ModelName;
  std::string ReasoningEffort;

  // A custom, enabled position with the given ID, name and description and this configuration's
  // prompt, prompt files, toolbox, model and effort (no built-in key, visibility absent, no
  // appearance).
  domain::AgentConfig AgentConfig(std::string_view id, std::string_view name,
                                  std::string_view description) const;

  bool operator==(const EmployeeRuntimeConfig&) const = default;
};

constexpr auto JsonFields(std::type_identity<EmployeeRuntimeConfig>) {
  using base::JsonField;
  using enum base::Omit;
  return std::tuple{JsonField("systemPrompt", &EmployeeRuntimeConfig::SystemPrompt),
                    JsonField("promptSources", &EmployeeRuntimeConfig::PromptSources, kEmpty),
                    JsonField("toolbox", &EmployeeRuntimeConfig::Toolbox),
                    JsonField("modelName", &EmployeeRuntimeConfig::ModelName, kEmpty),
                    JsonField("reasoningEffort", &EmployeeRuntimeConfig::ReasoningEffort, kEmpty)};
}

// Whether the position is shown in the user's lists. The executive assistant's position (built-in
// key "005", or built in with ID "005") never is; otherwise UserVisible decides, absent meaning
// true.
bool AgentUserVisible(const AgentConfig& agent);

// Whether a team leader (and team creation, and the employee endpoints) may hire this position into
// a team: enabled, user-visible, with a non-blank ID, and neither the leader's nor the executive
// assistant's position by ID or built-in key.
bool AgentRecruitableByTeamLeader(const AgentConfig& agent);

}  // namespace velmar::domain

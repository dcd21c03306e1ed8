// An installed plugin as the settings record keeps it (plugins.installations, written by the plugin
// service), and the merge of the installed plugins' MCP tools and skills into a toolbox.
// Thread-safety: plain values and pure functions.
#pragma once

#include <string>
#include <tuple>
#include <vector>

#include "internal/base/json_fields.h"
#include "internal/domain/agent_config.h"
#include "internal/domain/id.h"

namespace velmar::domain {

struct PluginInstallation {
  domain::ID ID;
  std::string Name;
  std::string Version;
  std::string Description;
  std::string Author;
  std::string Source;
  bool Enabled = false;
  std::string InstalledAt;
  domain::ID PublisherKeyID;
  bool SignatureVerified = false;
  std::string Digest;
  std::vector<std::string> Platforms;
  std::vector<std::string> Permissions;
  std::string ApprovalMode;
  std::vector<std::string> Skills;
  std::vector<std::string> MCPServers;
  std::vector<std::string> MCPToolNames;

  bool operator==(const PluginInstallation&) const = default;
};

constexpr auto JsonFields(std::type_identity<PluginInstallation>) {
  using base::JsonField;
  using enum base::Omit;
  return std::tuple{JsonField("id", &PluginInstallation::ID),
                    JsonField("name", &PluginInstallation::Name),
                    JsonField("version", &PluginInstallation::Version),
                    JsonField("description", &PluginInstallation::Description),
                    JsonField("author", &PluginInstallation::Author, kEmpty),
                    JsonField("source", &PluginInstallation::Source),
                    JsonField("enabled", &PluginInstallation::Enabled),
                    JsonField("installedAt", &PluginInstallation::InstalledAt),
                    JsonField("publisherKeyId", &PluginInstallation::PublisherKeyID),
                    JsonField("signatureVerified", &PluginInstallation::SignatureVerified),
                    JsonField("digest", &PluginInstallation::Digest),
                    JsonField("platforms", &PluginInstallation::Platforms, kNullWhenEmpty),
                    JsonField("permissions", &PluginInstallation::Permissions, kNullWhenEmpty),
                    JsonField("approvalMode", &PluginInstallation::ApprovalMode),
                    JsonField("skills", &PluginInstallation::Skills, kNullWhenEmpty),
                    JsonField("mcpServers", &PluginInstallation::MCPServers, kNullWhenEmpty),
                    JsonField("mcpToolNames", &PluginInstallation::MCPToolNames, kNullWhenEmpty)};
}

// A new toolbox in which the MCP tools of every disabled plugin are withheld and those of every
// enabled plugin offered, and the skills of every enabled plugin added. Existing entries are kept
// as written; new entries are trimmed, blank ones skipped, and one that is already present (compared
// trimmed) is not added again. Tool groups and withheld MCP servers are copied unchanged. The given
// toolbox is not changed.
AgentToolboxConfig ApplyPluginCapabilities(const AgentToolboxConfig& toolbox,
                                           const std::vector<PluginInstallation>& installations);

}  // namespace velmar::domain

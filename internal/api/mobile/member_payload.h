// One employee as the mobile companion shows it (in the directory and in the configuration
// answer): who it is, where it works, and its model and toolbox as its runtime configuration holds
// them. The record's own older model and toolbox fields are not read: only the runtime
// configuration counts.
// Thread-safety: pure function.
#pragma once

#include <optional>
#include <string>
#include <tuple>
#include <vector>

#include "internal/base/json_fields.h"
#include "internal/domain/agent_config.h"
#include "internal/domain/employee.h"
#include "internal/domain/plugin_installation.h"

namespace velmar::api::mobile {

struct MobileCompanyMember {
  std::string ID;
  std::string AgentType;
  std::string ParticipantID;
  std::string ConversationID;
  std::string TeamID;
  std::string TeamName;
  std::string ProjectName;
  std::string Name;
  std::string Title;
  std::string Role;
  std::string Status;
  std::string Appearance;
  std::string AvatarURL;
  std::string ModelName;
  std::optional<domain::AgentToolboxConfig> ToolboxOverride;
  domain::AgentToolboxConfig EffectiveToolbox;
  std::vector<std::string> LockedToolNames;
  std::string Description;
  std::string Personality;
};

constexpr auto JsonFields(std::type_identity<MobileCompanyMember>) {
  using base::JsonField;
  using enum base::Omit;
  using M = MobileCompanyMember;
  return std::tuple{JsonField("id", &M::ID),
                    JsonField("agentType", &M::AgentType),
                    JsonField("participantId", &M::ParticipantID),
                    JsonField("conversationId", &M::ConversationID),
                    JsonField("teamId", &M::TeamID),
                    JsonField("teamName", &M::TeamName),
                    JsonField("projectName", &M::ProjectName),
                    JsonField("name", &M::Name),
                    JsonField("title", &M::Title),
                    JsonField("role", &M::Role),
                    JsonField("status", &M::Status),
                    JsonField("appearance", &M::Appearance),
                    JsonField("avatarUrl", &M::AvatarURL),
                    JsonField("modelName", &M::ModelName),
                    JsonField("toolboxOverride", &M::ToolboxOverride, kEmpty),
                    JsonField("effectiveToolbox", &M::EffectiveToolbox),
                    JsonField("lockedToolNames", &M::LockedToolNames),
                    JsonField("description", &M::Description, kEmpty),
                    JsonField("personality", &M::Personality, kEmpty)};
}

MobileCompanyMember mobileCompanyMemberPayload(const std::vector<domain::PluginInstallation>& installations,
                                               const domain::Employee& employee);

}  // namespace velmar::api::mobile

// Team templates: which positions a team of one kind holds, who leads it, and the collaboration
// protocol its agents are given. Teams are created from enabled templates; the built-in templates
// are always merged into the settings record, whose keys are the JSON keys below.
//
// Thread-safety: plain values; copies are independent.
#pragma once

#include <optional>
#include <string>
#include <tuple>
#include <vector>

#include "internal/base/json_fields.h"
#include "internal/domain/id.h"

namespace velmar::domain {

// One staff entry of a template. A count of 0 means that none was given.
struct TeamAgentConfig {
  std::string Type;          // position ID
  int64_t MaxCount = 0;      // most employees of the position in one team
  int64_t InitialCount = 0;  // employees hired when the team is created
  bool AutoJoin = false;     // joins the team's conversation on creation

  bool operator==(const TeamAgentConfig&) const = default;
};

constexpr auto JsonFields(std::type_identity<TeamAgentConfig>) {
  using base::JsonField;
  using enum base::Omit;
  return std::tuple{JsonField("type", &TeamAgentConfig::Type),
                    JsonField("maxCount", &TeamAgentConfig::MaxCount, kEmpty),
                    JsonField("initialCount", &TeamAgentConfig::InitialCount, kEmpty),
                    JsonField("autoJoin", &TeamAgentConfig::AutoJoin, kEmpty)};
}

struct TeamConfig {
  domain::ID ID;
  std::string Name;
  std::string Description;
  std::string CollaborationProtocol;  // given to the team's agents
  bool BuiltIn = false;
  std::string BuiltInKey;
  bool Enabled = false;
  std::optional<bool> UserVisible;  // absent counts as true
  std::string LeaderAgentType;      // position ID of the team's leader
  std::vector<TeamAgentConfig> AgentTypes;

  bool operator==(const TeamConfig&) const = default;
};

constexpr auto JsonFields(std::type_identity<TeamConfig>) {
  using base::JsonField;
  using enum base::Omit;
  return std::tuple{JsonField("id", &TeamConfig::ID),
                    JsonField("name", &TeamConfig::Name),
                    JsonField("description", &TeamConfig::Description),
                    JsonField("collaborationProtocol", &TeamConfig::CollaborationProtocol),
                    JsonField("builtIn", &TeamConfig::BuiltIn),
                    JsonField("builtInKey", &TeamConfig::BuiltInKey, kEmpty),
                    JsonField("enabled", &TeamConfig::Enabled),
                    JsonField("userVisible", &TeamConfig::UserVisible, kEmpty),
                    JsonField("leaderAgentType", &TeamConfig::LeaderAgentType),
                    JsonField("agentTypes", &TeamConfig::AgentTypes, kNullWhenEmpty)};
}

}  // namespace velmar::domain

// What the chat composer can mention of the installed plugins: each enabled plugin with the skills
// of it that both the user and the model may invoke. The records of Service::MentionCatalog.
#pragma once

#include <string>
#include <tuple>
#include <type_traits>
#include <vector>

#include "internal/base/json_fields.h"

namespace velmar::plugins {

struct MentionSkill {
  std::string Name;   // "<plugin ID>:<skill>"
  std::string Label;  // the name without "<plugin ID>:"
  std::string Description;

  bool operator==(const MentionSkill&) const = default;
};

constexpr auto JsonFields(std::type_identity<MentionSkill>) {
  using base::JsonField;
  return std::tuple{JsonField("name", &MentionSkill::Name), JsonField("label", &MentionSkill::Label),
                    JsonField("description", &MentionSkill::Description)};
}

struct MentionPlugin {
  std::string ID;
  std::string Name;
  std::string Description;
  std::string Source;  // "official" or "zip"
  std::vector<MentionSkill> Skills;

  bool operator==(const MentionPlugin&) const = default;
};

constexpr auto JsonFields(std::type_identity<MentionPlugin>) {
  using base::JsonField;
  return std::tuple{JsonField("id", &MentionPlugin::ID), JsonField("name", &MentionPlugin::Name),
                    JsonField("description", &MentionPlugin::Description), JsonField("source", &MentionPlugin::Source),
                    JsonField("skills", &MentionPlugin::Skills)};
}

}  // namespace velmar::plugins

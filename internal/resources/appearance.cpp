/*
 * Answers questions about portrait IDs from a manifest of role, gender and ID lists. An
 * Appearances value takes the manifest over and derives two flat lists from it at construction;
 * gender and option queries search the manifest itself. The free functions put the same questions
 * to one shared instance, built from the embedded JSON on first use. The normalisers check an ID
 * against the flat lists and otherwise answer a fixed default.
 */
#include "internal/resources/appearance.h"

#include <algorithm>
#include <set>

#include "internal/base/json.h"
#include "internal/base/text.h"
#include "internal/resources/embedded_files.h"

namespace velmar::resources {
namespace {

constexpr std::string_view kManifestPath = "appearance_manifest.json";
constexpr std::string_view kGenderMale = "male";
constexpr std::string_view kGenderFemale = "female";

// Merges the role's lists over its genders. The set both drops repeats and gives byte order; a
// role missing from the manifest yields an empty list.
std::vector<std::string> RoleAppearances(const AppearanceManifest& manifest, std::string_view role) {
  std::set<std::string> ids;
  if (auto it = manifest.Roles.find(std::string(role)); it != manifest.Roles.end()) {
    for (const auto& [gender, list] : it->second) {
      for (const std::string& id : list) {
        const std::string_view t = base::TrimSpace(id);
        // emplace rather than insert, since a std::string is built from a string_view only
        // explicitly.
        if (!t.empty()) ids.emplace(t);
      }
    }
  }
  return {ids.begin(), ids.end()};
}

// The trimmed ID when it is one of the options, else the fallback.
std::string ValidAppearance(std::string_view appearance_id, const std::vector<std::string>& options,
                            std::string_view fallback) {
  // The options passed in are already trimmed, so trimming the ID is enough for an exact,
  // case-sensitive match.
  const std::string trimmed(base::TrimSpace(appearance_id));
  if (std::find(options.begin(), options.end(), trimmed) != options.end()) return trimmed;
  return std::string(fallback);
}

}  // namespace

base::Result<AppearanceManifest> ParseAppearanceManifest(std::string_view json_text) {
  return base::FromJsonText<AppearanceManifest>(json_text);
}

// Members are initialised in the order the class declares them. manifest_ must stay declared
// first, because both lists are computed from it and not from the moved-from parameter.
Appearances::Appearances(AppearanceManifest manifest)
    : manifest_(std::move(manifest)),
      chairman_(RoleAppearances(manifest_, kAppearanceRoleChairman)),
      executive_assistant_(RoleAppearances(manifest_, kAppearanceRoleExecutiveAssistant)) {}

// The first match wins, in the maps' key order: an ID listed under both genders of one role
// answers "female", which sorts before "male".
std::string Appearances::GenderFromAppearance(std::string_view appearance_id) const {
  const std::string_view id = base::TrimSpace(appearance_id);
  for (const auto& [role, genders] : manifest_.Roles) {
    for (const auto& [gender, list] : genders) {
      if (std::find(list.begin(), list.end(), id) != list.end()) return gender;
    }
  }
  return "";
}

std::vector<std::string> Appearances::OptionsForGender(std::string_view role, std::string_view agent_type,
                                                       std::string_view gender) const {
  std::string_view manifest_role = kAppearanceRoleEmployee;
  // The assistant is tested before the chairman, so role "chairman" with agent type
  // "executive_assistant" gets the assistant's list. A role such as "team_leader" with type "001"
  // matches neither and stays with the employees.
  if (role == kAppearanceRoleExecutiveAssistant || agent_type == kAppearanceRoleExecutiveAssistant) {
    manifest_role = kAppearanceRoleExecutiveAssistant;
  } else if (role == kAppearanceRoleChairman || agent_type == kAppearanceRoleChairman) {
    manifest_role = kAppearanceRoleChairman;
  }
  const std::string_view g = base::TrimSpace(gender);
  if (g != kGenderMale && g != kGenderFemale) return {};
  auto r = manifest_.Roles.find(std::string(manifest_role));
  if (r == manifest_.Roles.end()) return {};
  auto list = r->second.find(std::string(g));
  if (list == r->second.end()) return {};
  // A copy of the list as the manifest has it: unlike the derived lists, it is not trimmed, sorted
  // or cleared of repeats.
  return list->second;
}

const Appearances& ProgramAppearances() {
  // The outcome is kept even when reading or parsing fails: the empty manifest then stays for the
  // whole run, with no second try.
  static const Appearances appearances = [] {
    auto text = Bundled().ReadFile(kManifestPath);
    if (!text) return Appearances(AppearanceManifest{});
    auto manifest = ParseAppearanceManifest(*text);
    return Appearances(manifest ? std::move(*manifest) : AppearanceManifest{});
  }();
  return appearances;
}

std::string EmployeeGenderFromAppearance(std::string_view appearance_id) {
  return ProgramAppearances().GenderFromAppearance(appearance_id);
}

std::vector<std::string> EmployeeAppearanceOptionsForGender(std::string_view role,
                                                            std::string_view agent_type,
                                                            std::string_view gender) {
  return ProgramAppearances().OptionsForGender(role, agent_type, gender);
}

const std::vector<std::string>& ChairmanAppearances() { return ProgramAppearances().Chairman(); }

const std::vector<std::string>& ExecutiveAssistantAppearances() {
  return ProgramAppearances().ExecutiveAssistant();
}

// The default is returned without being looked up, so an empty manifest still gives a usable ID.
std::string ValidChairmanAppearance(std::string_view appearance_id) {
  return ValidAppearance(appearance_id, ChairmanAppearances(), kDefaultChairmanAppearance);
}

std::string ValidAssistantAppearance(std::string_view appearance_id) {
  return ValidAppearance(appearance_id, ExecutiveAssistantAppearances(), kDefaultAssistantAppearance);
}

}  // namespace velmar::resources

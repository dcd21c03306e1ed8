// Appearances: the portrait identifiers of the web user interface. The embedded manifest
// (appearance_manifest.json) lists, per manifest role ("chairman", "employee",
// "executive_assistant") and gender ("male", "female"), which appearances exist. From it come the
// gender of an appearance, the appearances offered for a role and gender, and the two lists the
// settings and conversation normalisation accept for the chairman and the executive assistant.
//
// The program's manifest is read once, at first use, and fixed for the life of the process. A
// manifest that cannot be read leaves no roles: every query answers empty, and the normalisers fall
// back to kDefaultChairmanAppearance and kDefaultAssistantAppearance.
//
// Thread-safety: an Appearances value never changes; the program's one is built on first use under
// the language's guarantee for function-local statics. Any thread may call anything here.
#pragma once

#include <map>
#include <string>
#include <string_view>
#include <tuple>
#include <vector>

#include "internal/base/json_fields.h"
#include "internal/base/result.h"

namespace velmar::resources {

inline constexpr std::string_view kAppearanceRoleChairman = "chairman";
inline constexpr std::string_view kAppearanceRoleEmployee = "employee";
inline constexpr std::string_view kAppearanceRoleExecutiveAssistant = "executive_assistant";

inline constexpr std::string_view kDefaultChairmanAppearance = "chairman-01";
inline constexpr std::string_view kDefaultAssistantAppearance = "assistant-01";

struct AppearanceManifest {
  std::string Source;  // folder of the portrait art in the web sources; carried, not used
  // manifest role → gender → appearance IDs, in manifest order
  std::map<std::string, std::map<std::string, std::vector<std::string>>> Roles;

  bool operator==(const AppearanceManifest&) const = default;
};

constexpr auto JsonFields(std::type_identity<AppearanceManifest>) {
  using base::JsonField;
  return std::tuple{JsonField("source", &AppearanceManifest::Source),
                    JsonField("roles", &AppearanceManifest::Roles)};
}

base::Result<AppearanceManifest> ParseAppearanceManifest(std::string_view json_text);

class Appearances {
 public:
  explicit Appearances(AppearanceManifest manifest);

  // The gender under which the trimmed ID is listed (any role); empty when it is listed nowhere.
  std::string GenderFromAppearance(std::string_view appearance_id) const;
  // The appearances of the manifest role "executive_assistant" when role or agent type is exactly
  // "executive_assistant", else of "chairman" when either is exactly "chairman", else of
  // "employee"; for the trimmed gender, which must be exactly "male" or "female" (else none), in
  // manifest order.
  std::vector<std::string> OptionsForGender(std::string_view role, std::string_view agent_type,
                                            std::string_view gender) const;
  // Every appearance of the role, both genders, trimmed, blanks and repeats dropped, sorted.
  const std::vector<std::string>& Chairman() const { return chairman_; }
  const std::vector<std::string>& ExecutiveAssistant() const { return executive_assistant_; }

  const AppearanceManifest& Manifest() const { return manifest_; }

 private:
  AppearanceManifest manifest_;
  std::vector<std::string> chairman_;
  std::vector<std::string> executive_assistant_;
};

// The program's appearances, from its embedded manifest.
const Appearances& ProgramAppearances();

// The same questions of the program's appearances.
std::string EmployeeGenderFromAppearance(std::string_view appearance_id);
std::vector<std::string> EmployeeAppearanceOptionsForGender(std::string_view role,
                                                            std::string_view agent_type,
                                                            std::string_view gender);
const std::vector<std::string>& ChairmanAppearances();
const std::vector<std::string>& ExecutiveAssistantAppearances();

// The normalisers: the trimmed ID when it is one of ChairmanAppearances()
// (ExecutiveAssistantAppearances()), else kDefaultChairmanAppearance (kDefaultAssistantAppearance).
std::string ValidChairmanAppearance(std::string_view appearance_id);
std::string ValidAssistantAppearance(std::string_view appearance_id);

}  // namespace velmar::resources

// The employee enumerations shared by the store, the organisation services and the API, and the
// display label of a gender.
// Thread-safety: constants and pure functions.
#pragma once

#include <string>
#include <string_view>

namespace velmar::domain {

// Role of an employee in the company: "executive_assistant", "team_leader" or "employee"; the
// chairman's role "chairman" is known to numbering and titles, and no stored record holds it yet.
using EmployeeRole = std::string;
inline constexpr std::string_view kEmployeeRoleExecutiveAssistant = "executive_assistant";
inline constexpr std::string_view kEmployeeRoleTeamLeader = "team_leader";
inline constexpr std::string_view kEmployeeRoleEmployee = "employee";
inline constexpr std::string_view kEmployeeRoleChairman = "chairman";

// "active" while hired, "inactive" once dismissed.
using EmployeeStatus = std::string;
inline constexpr std::string_view kEmployeeStatusActive = "active";
inline constexpr std::string_view kEmployeeStatusInactive = "inactive";

// "male", "female", or empty when not known.
using EmployeeGender = std::string;
inline constexpr std::string_view kEmployeeGenderMale = "male";
inline constexpr std::string_view kEmployeeGenderFemale = "female";

// "男" for "male", "女" for "female" (after trimming; letter case counts), else empty text.
std::string EmployeeGenderLabel(std::string_view gender);

}  // namespace velmar::domain

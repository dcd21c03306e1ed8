#include "internal/domain/employee_enums.h"

#include "internal/base/text.h"

namespace velmar::domain {

std::string EmployeeGenderLabel(std::string_view gender) {
  const std::string_view g = base::TrimSpace(gender);
  if (g == kEmployeeGenderMale) return "男";
  if (g == kEmployeeGenderFemale) return "女";
  return "";
}

}  // namespace velmar::domain

#include "internal/domain/employee_enums.h"

#include <gtest/gtest.h>

namespace velmar::domain {
namespace {

TEST(EmployeeGenderLabelTest, Table) {
  const std::pair<const char*, const char*> cases[] = {
      {"male", "男"}, {"female", "女"}, {" female\t", "女"}, {"Female", ""},
      {"MALE", ""},   {"", ""},         {"other", ""},
  };
  for (const auto& [gender, want] : cases) EXPECT_EQ(EmployeeGenderLabel(gender), want) << gender;
}

}  // namespace
}  // namespace velmar::domain

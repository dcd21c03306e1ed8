/*
 * Checks the choice of a number twice: as a table over plain sets, without a store, and then
 * through the fixture's store, where the used numbers come from employee records. The second part
 * adds records step by step, so each expectation depends on the records stored above it.
 */
#include "internal/employees/employee_numbers.h"

#include <gtest/gtest.h>

#include "internal/teammanager/organisation_test_util.h"

namespace velmar::employees {
namespace {

using store::testing::At;

TEST(NextEmployeeIDFromUsedTest, Table) {
  domain::NumberSet all;
  // Fills the set with every number the search can hand out, starting at 0001; 0000 stays out so
  // that the chairman's row can still succeed.
  for (int n = 1; n <= domain::kNumberLimit; ++n) all.insert(domain::FormatNumber("", n));
  domain::NumberSet all_and_chairman = all;
  all_and_chairman.insert("0000");
  const struct {
    const char* name;
    std::string role;
    domain::NumberSet used;
    std::string want;  // a number, or the error's text
  } cases[] = {
      {"first", "employee", {}, "0001"},
      {"gap", "team_leader", {"0001", "0003"}, "0002"},
      {"the chairman's number is nobody else's", "employee", {"0000"}, "0001"},
      {"chairman", "chairman", all, "0000"},
      {"chairman taken", "chairman", {"0000"}, "董事长工号 0000 已存在"},
      {"exhausted", "executive_assistant", all_and_chairman, "员工工号已用尽"},
  };
  for (const auto& c : cases) {
    auto id = NextEmployeeIDFromUsed(c.role, c.used);
    // One column serves both outcomes, since a failed result is compared by its error text.
    EXPECT_EQ(id ? *id : id.error().Text(), c.want) << c.name;
  }
}

class EmployeeNumbersTest : public teammanager::testing::OrganisationFixture {
 protected:
  void StoreEmployee(const std::string& id, std::string_view status) {
    auto st = store_->CreateEmployee(ctx_, {.ID = id, .Name = "员工" + id, .Role = "employee",
                                            .Status = std::string(status), .CreatedAt = At(0), .UpdatedAt = At(0)});
    ASSERT_TRUE(st) << st.error().Text();
  }
};

TEST_F(EmployeeNumbersTest, StoredRecordsOfAnyStatusHoldTheirNumbers) {
  StoreEmployee("0001", domain::kEmployeeStatusActive);
  StoreEmployee("0002", domain::kEmployeeStatusInactive);
  StoreEmployee("0004", domain::kEmployeeStatusActive);
  // 0002 belongs to an inactive employee and still counts as used, so the first gap is 0003.
  EXPECT_EQ(NextEmployeeID(ctx_, *store_, "employee"), "0003");

  auto assigned = AssignEmployeeID(ctx_, *store_, {.Role = "employee"});
  ASSERT_TRUE(assigned);
  EXPECT_EQ(assigned->ID, "0003");
  // A given ID comes back with its blanks: trimming only decides whether it counts as blank.
  assigned = AssignEmployeeID(ctx_, *store_, {.ID = " 0042 ", .Role = "employee"});
  ASSERT_TRUE(assigned);
  EXPECT_EQ(assigned->ID, " 0042 ");

  // No record held 0000 until now; with it stored, the chairman's numbering fails instead of
  // moving on to 0003.
  StoreEmployee("0000", domain::kEmployeeStatusActive);
  auto chairman = NextEmployeeID(ctx_, *store_, "chairman");
  ASSERT_FALSE(chairman);
  EXPECT_EQ(chairman.error().Text(), "董事长工号 0000 已存在");
}

}  // namespace
}  // namespace velmar::employees

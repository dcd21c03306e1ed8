/*
 * Runs one table of recipient lists against a fixed group and compares either the resolved member
 * IDs or the exact error text. A row with an empty error expects success.
 */
#include "internal/gateway/group_recipients.h"

#include <gtest/gtest.h>

namespace velmar::gateway {
namespace {

// Reduces members to their IDs, keeping the order, so that a comparison also checks the order of
// first mention.
std::vector<std::string> ids(const std::vector<domain::ConversationAgent>& members) {
  std::vector<std::string> out;
  for (const auto& m : members) out.push_back(m.ID);
  return out;
}

TEST(ResolveLocalGroupRecipientsTest, NamesMembersByEmployeeIDOrAll) {
  // a4 has no employee ID, so only "all" can reach it. a3 and a5 share "0003", and the later a5
  // takes the place of a3 in the index, so naming "0003" gives a5.
  const std::vector<domain::ConversationAgent> members{{.ID = "a2", .EmployeeID = "0002"},
                                                       {.ID = "a3", .EmployeeID = "0003"},
                                                       {.ID = "a4"},
                                                       {.ID = "a5", .EmployeeID = "0003"}};
  const domain::MessageRecipient all{.Kind = "all"};
  const auto employee = [](std::string id) { return domain::MessageRecipient{.Kind = "employee", .EmployeeID = id}; };
  const struct {
    std::string name;
    std::vector<domain::MessageRecipient> recipients;
    std::vector<std::string> want;
    std::string error;
  } cases[] = {
      {"nobody", {}, {}, ""},
      {"all", {all}, {"a2", "a3", "a4", "a5"}, ""},
      {"in the order of first mention, once", {employee("0002"), employee("0002")}, {"a2"}, ""},
      {"the later member of a shared employee ID", {employee("0003"), employee("0002")}, {"a5", "a2"}, ""},
      {"all with another", {all, employee("0002")}, {}, "本地公司群只支持 employee 或 all 收件人"},
      {"a human", {{.Kind = "human", .UserID = "u1"}}, {}, "本地公司群只支持 employee 或 all 收件人"},
      {"a kind in another case", {{.Kind = "Employee", .EmployeeID = "0002"}}, {}, "本地公司群只支持 employee 或 all 收件人"},
      {"an unknown employee", {employee("0002"), employee("0009")}, {}, "收件人不在当前群聊"},
      {"an employee ID with blanks", {employee(" 0002")}, {}, "收件人不在当前群聊"},
      {"an empty employee ID", {employee("")}, {}, "收件人不在当前群聊"},
  };
  // In the failing rows the good recipient "0002" before the unknown "0009" shows that one bad
  // entry fails the whole call, with no partial list returned.
  for (const auto& c : cases) {
    auto named = resolveLocalGroupRecipients(members, c.recipients);
    if (!c.error.empty()) {
      ASSERT_FALSE(named) << c.name;
      EXPECT_EQ(named.error().Text(), c.error) << c.name;
      continue;
    }
    ASSERT_TRUE(named) << c.name << ": " << named.error().Text();
    EXPECT_EQ(ids(*named), c.want) << c.name;
  }
}

}  // namespace
}  // namespace velmar::gateway

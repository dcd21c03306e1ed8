/*
 * Checks how recipients are read from JSON arguments: which fields survive, how absent and empty
 * lists differ, and which error wins when several could apply.
 */
#include "internal/tools/messaging/message_args.h"

#include <gtest/gtest.h>

#include "internal/base/json.h"

namespace velmar::tools::messaging {
namespace {

// Copies the top-level members of a JSON object into the argument map, so cases can be written as
// JSON literals.
toolapi::ToolArguments Arguments(const base::AnyJson& json) {
  toolapi::ToolArguments arguments;
  for (const auto& [key, value] : json.items()) arguments[key] = value;
  return arguments;
}

TEST(MessageArgsTest, RecipientsKeepEveryFieldTrimmed) {
  // Mixes snake_case and camelCase keys, padded values and a capitalised kind in one element. The
  // employee and user IDs are not needed for a secretary but must still come through.
  auto recipients = messageRecipientsArg(Arguments({{"recipients",
                                                     {{{"kind", " Secretary "},
                                                       {"ownerUserId", " u1 "},
                                                       {"secretary_id", "s1"},
                                                       {"employee_id", " e1 "},
                                                       {"userId", "u2"}}}}}));
  ASSERT_TRUE(recipients) << recipients.error().Text();
  ASSERT_TRUE(recipients->has_value());
  // The first dereference opens the result, the second the optional, leaving the list.
  EXPECT_EQ(**recipients, (std::vector<domain::MessageRecipient>{
                              {.Kind = "secretary", .EmployeeID = "e1", .UserID = "u2", .OwnerUserID = "u1",
                               .SecretaryID = "s1"}}));

  auto absent = messageRecipientsArg({});
  ASSERT_TRUE(absent);
  EXPECT_FALSE(absent->has_value());
  // Unlike the absent key above, an empty array gives a list that is present and has no elements.
  auto empty = messageRecipientsArg(Arguments({{"recipients", base::AnyJson::array()}}));
  ASSERT_TRUE(empty);
  ASSERT_TRUE(empty->has_value());
  EXPECT_TRUE((*empty)->empty());
}

TEST(MessageArgsTest, TheFirstBadRecipientDecides) {
  // The recipients are kept as JSON and not as a list, so the last case can pass plain text where
  // an array is expected. In the case with "bot" and "human" both elements are bad, and the
  // expected text belongs to the first.
  const struct {
    base::AnyJson recipients;
    std::string want;
  } cases[] = {
      {{{{"kind", "employee"}}}, "employee 收件人缺少 employee_id"},
      {{{{"kind", "secretary"}, {"owner_user_id", "u"}}}, "secretary 收件人缺少 owner_user_id 或 secretary_id"},
      {{{{"kind", 3}}}, "未知 recipients.kind"},
      {{{{"kind", "bot"}}, {{"kind", "human"}}}, "未知 recipients.kind"},
      {{{{"kind", "all"}}, {{"kind", "employee"}, {"employee_id", "e"}}}, "all 不能与其他收件人同时使用"},
      {"all", "recipients 必须是数组"},
  };
  for (const auto& c : cases) {
    auto got = messageRecipientsArg(Arguments({{"recipients", c.recipients}}));
    // Stops the test when a case is accepted, since the next line reads the error.
    ASSERT_FALSE(got) << c.recipients.dump();
    EXPECT_EQ(got.error().Text(), c.want) << c.recipients.dump();
  }
}

}  // namespace
}  // namespace velmar::tools::messaging

#include "internal/tools/reminders/reminder_arguments.h"

#include <gtest/gtest.h>

#include "internal/base/json.h"

namespace velmar::tools::reminders {
namespace {

toolapi::ToolArguments Args(std::string_view json) {
  toolapi::ToolArguments args;
  EXPECT_TRUE(base::FromJson(base::Json::parse(json), args)) << json;
  return args;
}

TEST(ReminderIntegerArgumentTest, ReadsWholeNumbersAsAModelWritesThem) {
  const struct {
    std::string_view arguments;
    std::optional<int64_t> want;  // when accepted
    std::string_view error;       // when refused
  } cases[] = {
      {R"({})", std::nullopt, ""},
      {R"({"n":600})", 600, ""},
      {R"({"n":" 600 "})", 600, ""},
      {R"({"n":"+7"})", 7, ""},
      {R"({"n":"-3"})", -3, ""},
      {R"({"n":600.0})", 600, ""},
      {R"({"n":-9223372036854775808})", INT64_MIN, ""},
      {R"({"n":9223372036854775807})", INT64_MAX, ""},
      {R"({"n":9223372036854775808})", std::nullopt, "n 超出整数范围"},
      {R"({"n":1.5})", std::nullopt, "n 必须是整数"},
      {R"({"n":9.3e18})", std::nullopt, "n 必须是整数"},
      {R"({"n":"abc"})", std::nullopt, "n 必须是整数"},
      {R"({"n":"1.0"})", std::nullopt, "n 必须是整数"},
      {R"({"n":""})", std::nullopt, "n 必须是整数"},
      {R"({"n":null})", std::nullopt, "n 必须是整数"},
      {R"({"n":true})", std::nullopt, "n 必须是整数"},
      {R"({"n":[1]})", std::nullopt, "n 必须是整数"},
  };
  for (const auto& c : cases) {
    auto got = reminderIntegerArgument(Args(c.arguments), "n");
    if (c.error.empty()) {
      ASSERT_TRUE(got) << c.arguments << ": " << got.error().Text();
      EXPECT_EQ(*got, c.want) << c.arguments;
    } else {
      ASSERT_FALSE(got) << c.arguments;
      EXPECT_EQ(got.error().Text(), c.error) << c.arguments;
    }
  }
}

}  // namespace
}  // namespace velmar::tools::reminders

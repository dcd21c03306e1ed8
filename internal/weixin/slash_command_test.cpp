#include "internal/weixin/slash_command.h"

#include <gtest/gtest.h>

namespace velmar::weixin {
namespace {

TEST(SlashCommandTest, SplitsTheCommandFromItsWords) {
  struct Case {
    std::string text;
    bool command;
    std::string name, args;
  } cases[] = {
      {"/NEW   my  dir", true, "/new", "my dir"},
      {" /LIST ", true, "/list", ""},
      {"/foo bar", true, "/foo", "bar"},
      {"/", true, "/", ""},
      {"\t/switch\u30002 \n", true, "/switch", "2"},  // an ideographic space separates too
      {"/Switch 工作\t区", true, "/switch", "工作 区"},
      {"hello /new", false, "", ""},
      {"", false, "", ""},
      {"   ", false, "", ""},
  };
  for (const Case& c : cases) {
    std::optional<SlashCommand> got = ParseSlashCommand(c.text);
    ASSERT_EQ(got.has_value(), c.command) << c.text;
    if (!got) continue;
    EXPECT_EQ(got->Name, c.name) << c.text;
    EXPECT_EQ(got->Args, c.args) << c.text;
  }
}

}  // namespace
}  // namespace velmar::weixin

/*
 * Feeds JSON values straight to the argument readers and checks the parsed result or the exact
 * refusal text. Each test walks a table of cases, and two of them add a call with the argument
 * left out, which a table value cannot express.
 */
#include "internal/tools/teamtasks/board_arguments.h"

#include <gtest/gtest.h>

#include "internal/base/json.h"

namespace velmar::tools::teamtasks {
namespace {

// The number 7 becomes the ID "7", and the two "a" items both stay. A bare string is not taken as
// a list of one: "a" gives no IDs, just as null does.
TEST(BoardArgumentsTest, StringIDsArgTrimsAndDropsEmptyItemsButKeepsRepeats) {
  using IDs = std::vector<domain::ID>;
  const struct {
    base::AnyJson value;
    IDs want;
  } cases[] = {
      {base::AnyJson::array({" a ", "a", ""}), IDs{"a", "a"}},
      {base::AnyJson::array({"b", 7, "\t"}), IDs{"b", "7"}},
      {"a", IDs{}},
      {nullptr, IDs{}},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(stringIDsArg({{"ids", c.value}}, "ids"), c.want) << c.value.dump();
  }
  EXPECT_EQ(stringIDsArg({}, "ids"), IDs{});
}

// A negative offset is added to reach UTC: 01:30 at -01:30 is 03:00Z. A date alone, a space in
// place of the "T" and a missing offset are all refused.
TEST(BoardArgumentsTest, ParseOptionalTimeTakesRfc3339InUtcOrNothing) {
  const struct {
    std::string text;
    std::string want;  // the time in UTC, "none", or the refusal
  } cases[] = {
      {"2025-01-01T08:00:00+08:00", "2025-01-01T00:00:00Z"},
      {" 2025-01-01T00:00:00.25Z ", "2025-01-01T00:00:00.25Z"},
      {"2025-01-01T01:30:00-01:30", "2025-01-01T03:00:00Z"},
      {"", "none"},
      {"   ", "none"},
      {"2025-01-01", "截止时间必须使用 RFC3339 格式"},
      {"2025-01-01 08:00:00", "截止时间必须使用 RFC3339 格式"},
      {"2025-01-01T08:00:00", "截止时间必须使用 RFC3339 格式"},
      {"明天", "截止时间必须使用 RFC3339 格式"},
  };
  for (const auto& c : cases) {
    auto parsed = parseOptionalTime(c.text);
    // The three outcomes are folded into one string, so a refusal, "no time" and a time cannot be
    // mistaken for one another.
    const std::string got = !parsed          ? parsed.error().Text()
                            : !parsed->has_value() ? "none"
                                                   : (*parsed)->FormatRFC3339Nano();
    EXPECT_EQ(got, c.want) << c.text;
  }
}

// An empty array is a valid, empty plan and gives "ok: " with nothing after it.
TEST(BoardArgumentsTest, ParseTeamTaskPlanTodosWantsAnArrayOfObjects) {
  const struct {
    base::AnyJson todos;
    std::string want;
  } cases[] = {
      {base::AnyJson::object(), "todos 必须是数组"},
      {"[]", "todos 必须是数组"},
      {nullptr, "todos 必须是数组"},
      {base::AnyJson::array({"x"}), "todos 中的每一项都必须是对象"},
      {base::AnyJson::parse(R"([{"content":"a","status":"pending"}, 3])"), "todos 中的每一项都必须是对象"},
      {base::AnyJson::array(), "ok: "},
      {base::AnyJson::parse(R"([{"id":" todo-1 ","content":" 写 ","status":" completed ","note":" n "},
                               {"content":5,"status":"pending"}])"),
       "ok: todo-1| 写 |completed| n ;|5|pending|;"},
  };
  for (const auto& c : cases) {
    auto parsed = parseTeamTaskPlanTodos({{"todos", c.todos}});
    std::string got;
    if (!parsed) {
      got = parsed.error().Text();
    } else {
      got = "ok: ";
      for (const auto& todo : *parsed) got += todo.ID + "|" + todo.Content + "|" + todo.Status + "|" + todo.Note + ";";
    }
    EXPECT_EQ(got, c.want) << c.todos.dump();
  }
  auto absent = parseTeamTaskPlanTodos({});
  ASSERT_FALSE(absent);
  EXPECT_EQ(absent.error().Text(), "todos 必须是数组");
}

}  // namespace
}  // namespace velmar::tools::teamtasks

/*
 * Feeds small JSON calls to the argument readers and compares what comes back. The tables pin the
 * line between an absent key, an empty value and a refused one, which an update depends on. The
 * last test runs all the readers together through chairmanTodoUpdateInput.
 */
#include "internal/tools/chairmantodo/todo_arguments.h"

#include <gtest/gtest.h>

#include "internal/base/json.h"

namespace velmar::tools::chairmantodo {
namespace {

// Copies each top-level member of a JSON object into the arguments, keeping its JSON kind, so that
// numbers and nulls reach the readers as such.
toolapi::ToolArguments Args(std::string_view json) {
  toolapi::ToolArguments arguments;
  // The parsed value is named so that it outlives the loop over its items.
  const base::AnyJson parsed = base::AnyJson::parse(json);
  for (const auto& [key, value] : parsed.items()) arguments[key] = value;
  return arguments;
}

// A JSON null counts as present and reads "<nil>"; a missing key alone gives nullopt.
TEST(TodoArgumentsTest, StringPointerArgIsPresentForAnyValueUntrimmed) {
  const struct {
    std::string args;
    std::optional<std::string> want;
  } cases[] = {
      {R"({})", std::nullopt},
      {R"({"title":" x "})", " x "},
      {R"({"title":""})", ""},
      {R"({"title":42})", "42"},
      {R"({"title":true})", "true"},
      {R"({"title":null})", "<nil>"},
      {R"({"other":"x"})", std::nullopt},
  };
  for (const auto& c : cases) EXPECT_EQ(stringPointerArg(Args(c.args), {"title"}), c.want) << c.args;
  // "b" is written first in the call, yet "a" wins because it leads the key list.
  EXPECT_EQ(stringPointerArg(Args(R"({"b":"second","a":"first"})"), {"a", "b"}), "first");
  EXPECT_EQ(stringPointerArg(Args(R"({"b":"second"})"), {"a", "b"}), "second");
}

TEST(TodoArgumentsTest, DueTimesAreRFC3339InstantsInUTC) {
  // The rows cover both signs of offset: 18:00+08:00 is 10:00Z and 18:00-01:00 is 19:00Z. A date
  // without a time, or a time without an offset, is refused.
  const struct {
    std::string args;
    std::optional<std::string> want;  // the due time's text; nullopt: none
    bool refused = false;
  } cases[] = {
      {R"({})", std::nullopt},
      {R"({"due_at":"  "})", std::nullopt},
      {R"({"due_at":"2026-07-02T18:00:00+08:00"})", "2026-07-02T10:00:00Z"},
      {R"({"due_at":" 2026-07-02T18:00:00.25Z "})", "2026-07-02T18:00:00.25Z"},
      {R"({"dueAt":"2026-07-02T18:00:00-01:00"})", "2026-07-02T19:00:00Z"},
      {R"({"due_at":"","dueAt":"2026-07-02T18:00:00Z"})", std::nullopt},  // "due_at" comes first
      {R"({"due_at":"tomorrow"})", std::nullopt, true},
      {R"({"due_at":"2026-07-02"})", std::nullopt, true},
      {R"({"due_at":"2026-07-02T18:00:00"})", std::nullopt, true},  // no offset
      {R"({"due_at":null})", std::nullopt, true},                   // reads "<nil>"
      {R"({"due_at":20260702})", std::nullopt, true},
  };
  for (const auto& c : cases) {
    auto got = chairmanTodoDueAt(Args(c.args));
    // Refused rows carry nullopt as want too, so this flag is what tells a refusal from a blank
    // due time.
    if (c.refused) {
      ASSERT_FALSE(got) << c.args;
      EXPECT_EQ(got.error().Text(), kDueAtFormatError);
      continue;
    }
    ASSERT_TRUE(got) << c.args << ": " << got.error().Text();
    // Asserted rather than expected, since the dereference below needs a time to be present.
    ASSERT_EQ(got->has_value(), c.want.has_value()) << c.args;
    if (c.want) {
      EXPECT_EQ((*got)->FormatRFC3339Nano(), *c.want) << c.args;
    }
  }
}

TEST(TodoArgumentsTest, TagsComeFromAListOrCommaSeparatedText) {
  // Each value is bare JSON, not a whole call, because chairmanTodoTags takes the value itself.
  const struct {
    std::string value;
    std::vector<std::string> want;
  } cases[] = {
      {R"([" urgent ","urgent","","ops"])", {" urgent ", "urgent", "", "ops"}},  // the service cleans them
      {R"(["a",1,true,null])", {"a", "1", "true", "<nil>"}},
      {R"([])", {}},
      {R"("a,b, a")", {"a", "b", " a"}},
      {R"("solo")", {"solo"}},
      {R"("  ")", {}},
      {R"(7)", {}},
      {R"({"a":"b"})", {}},
      {R"(null)", {}},
  };
  for (const auto& c : cases) EXPECT_EQ(chairmanTodoTags(base::AnyJson::parse(c.value)), c.want) << c.value;
  // Absent and empty must stay apart: the first leaves Tags unset, the second sets it to no tags.
  EXPECT_EQ(tagsArg(Args(R"({})")), std::nullopt);
  EXPECT_EQ(tagsArg(Args(R"({"tags":[]})")), std::vector<std::string>{});
}

TEST(TodoArgumentsTest, UpdateInputHoldsWhatTheCallNames) {
  // Keys mix both spellings, and several values carry blanks to show that nothing is trimmed on
  // the way. "id" is not among the keys the function reads.
  auto all = chairmanTodoUpdateInput(Args(R"({"id":"todo-1","title":" t ","detail":"","status":" completed",
      "priority":"high","assigneeEmployeeId":"e1","related_conversation_id":"conv-1","relatedEmployeeId":" e2",
      "tags":"a,b","due_at":"2026-07-02T18:00:00+08:00"})"));
  ASSERT_TRUE(all) << all.error().Text();
  EXPECT_EQ(all->Title, " t ");
  EXPECT_EQ(all->Detail, "");
  EXPECT_EQ(all->Status, " completed");
  EXPECT_EQ(all->Priority, "high");
  EXPECT_EQ(all->AssigneeEmployeeID, "e1");
  EXPECT_EQ(all->RelatedConversationID, "conv-1");
  EXPECT_EQ(all->RelatedEmployeeID, " e2");
  EXPECT_EQ(all->Tags, (std::vector<std::string>{"a", "b"}));
  ASSERT_TRUE(all->DueAt);
  EXPECT_EQ(all->DueAt->FormatRFC3339Nano(), "2026-07-02T10:00:00Z");

  // Each of these calls succeeds but leaves the due time unset.
  const struct {
    std::string args;
    bool due_changes;
  } due_cases[] = {
      {R"({"id":"todo-1"})", false},
      {R"({"id":"todo-1","dueAt":"2026-07-02T18:00:00Z"})", false},  // "dueAt" alone changes nothing
      {R"({"id":"todo-1","due_at":" "})", false},
  };
  for (const auto& c : due_cases) {
    auto got = chairmanTodoUpdateInput(Args(c.args));
    ASSERT_TRUE(got) << c.args;
    EXPECT_EQ(got->DueAt.has_value(), c.due_changes) << c.args;
    // This tests presence, not content: a field set to empty text would fail here as well.
    EXPECT_FALSE(got->Title || got->Detail || got->Status || got->Priority || got->AssigneeEmployeeID ||
                 got->RelatedConversationID || got->RelatedEmployeeID || got->Tags)
        << c.args;
  }
  // "<nil>" is not blank, so it reaches the time parser, and the refusal comes back with its text
  // unchanged.
  auto refused = chairmanTodoUpdateInput(Args(R"({"id":"todo-1","due_at":null})"));
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error().Text(), kDueAtFormatError);
}

}  // namespace
}  // namespace velmar::tools::chairmantodo

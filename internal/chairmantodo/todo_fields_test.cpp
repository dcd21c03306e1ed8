#include "internal/chairmantodo/todo_fields.h"

#include <gtest/gtest.h>

namespace velmar::chairmantodo {
namespace {

// value → what comes back: the normalised value, or the refusal's text.
struct EnumCase {
  std::string value;
  std::string want;
  bool refused = false;
};

// Normalize is any callable that takes the value and whose result converts to Result<std::string>,
// so plain functions and lambdas both fit. A failed ASSERT returns from this helper only: the
// remaining rows of that table are skipped, but the test goes on to the next enumeration.
template <class Normalize>
void CheckEnum(std::string_view what, Normalize normalize, const std::vector<EnumCase>& cases) {
  for (const EnumCase& c : cases) {
    const base::Result<std::string> got = normalize(c.value);
    if (c.refused) {
      ASSERT_FALSE(got) << what << " [" << c.value << "]";
      EXPECT_EQ(got.error().Text(), c.want) << what;
      EXPECT_EQ(got.error().Kind(), base::ErrorKind::kInvalidArgument) << what;
    } else {
      ASSERT_TRUE(got) << what << " [" << c.value << "]: " << got.error().Text();
      // The value is read only after the ASSERT above has shown that there is one.
      EXPECT_EQ(*got, c.want) << what << " [" << c.value << "]";
    }
  }
}

TEST(TodoFieldsTest, EnumerationsTakeTheirDefaultForBlanksAndOtherwiseOnlyExactValues) {
  // normalizeStatus takes its fallback from the caller, so the lambda fixes it to "pending" to
  // give the one-argument shape that CheckEnum calls. In the refused " pending" row the text shows
  // two blanks: one ends the message, the other belongs to the value.
  CheckEnum("status", [](std::string_view v) { return normalizeStatus(v, "pending"); },
            {{"", "pending"},
             {" \t", "pending"},
             {"pending", "pending"},
             {"in_progress", "in_progress"},
             {"blocked", "blocked"},
             {"completed", "completed"},
             {"archived", "archived"},
             {"Pending", "待办状态无效: Pending", true},
             {" pending", "待办状态无效:  pending", true},
             {"done", "待办状态无效: done", true},
             {"<nil>", "待办状态无效: <nil>", true}});
  CheckEnum("priority", normalizePriority,
            {{"", "normal"},
             {"  ", "normal"},
             {"low", "low"},
             {"normal", "normal"},
             {"high", "high"},
             {"urgent", "urgent"},
             {"URGENT", "待办优先级无效: URGENT", true},
             {"urgent ", "待办优先级无效: urgent ", true}});
  CheckEnum("source", normalizeSource,
            {{"", "user"},
             {"user", "user"},
             {"tool", "tool"},
             {"agent", "待办来源无效: agent", true},
             {" tool", "待办来源无效:  tool", true}});
}

TEST(TodoFieldsTest, TagsAreTrimmedWithoutBlanksOrRepeatsInFirstSeenOrder) {
  const struct {
    std::vector<std::string> given;
    std::vector<std::string> want;
  } cases[] = {
      {{}, {}},
      {{" ", "a", " a ", "b"}, {"a", "b"}},
      {{" urgent ", "urgent", "", "ops"}, {"urgent", "ops"}},
      {{"b", "A", "a", "b"}, {"b", "A", "a"}},  // case counts
      {{"\t", ""}, {}},
  };
  // Order matters in this comparison: "b", "A", "a", "b" must come back as "b", "A", "a", with the
  // second "b" gone and the first in its place.
  for (const auto& c : cases) EXPECT_EQ(normalizeTags(c.given), c.want);
}

TEST(TodoFieldsTest, CloneTimeIsTheSameInstantInUTC) {
  EXPECT_EQ(cloneTime(std::nullopt), std::nullopt);
  // 18:00:00.5 at +08:00 is 10:00:00.5 in UTC. The half second shows that the fraction survives
  // the conversion.
  const base::Time shanghai = *base::Time::ParseRFC3339("2026-07-02T18:00:00.5+08:00");
  const std::optional<base::Time> got = cloneTime(shanghai);
  ASSERT_TRUE(got);
  EXPECT_EQ(got->FormatRFC3339Nano(), "2026-07-02T10:00:00.5Z");
}

TEST(TodoFieldsTest, StatusTimesFollowTheStatus) {
  // The two times lie 3600 seconds apart, so a kept time can be told from one newly set to now.
  const base::Time before = base::Time::FromUnix(1767225600, 0);
  const base::Time now = base::Time::FromUnix(1767229200, 0);
  const struct {
    std::string status;
    std::optional<base::Time> completed, archived;  // before
    std::optional<base::Time> want_completed, want_archived;
  } cases[] = {
      {"completed", std::nullopt, std::nullopt, now, std::nullopt},
      {"completed", before, std::nullopt, before, std::nullopt},  // the first completion stays
      {"archived", before, std::nullopt, std::nullopt, now},      // archiving clears the completion
      {"archived", std::nullopt, before, std::nullopt, before},
      {"in_progress", std::nullopt, before, std::nullopt, std::nullopt},
      {"pending", before, before, std::nullopt, std::nullopt},
  };
  for (const auto& c : cases) {
    domain::ChairmanTodo todo{.Status = c.status, .CompletedAt = c.completed, .ArchivedAt = c.archived};
    // Both times are checked for each row, since one status change can set one and clear the
    // other: archived with an earlier completion ends with no CompletedAt and ArchivedAt equal to
    // now.
    applyStatusTimes(todo, now);
    EXPECT_EQ(todo.CompletedAt, c.want_completed) << c.status;
    EXPECT_EQ(todo.ArchivedAt, c.want_archived) << c.status;
  }
}

}  // namespace
}  // namespace velmar::chairmantodo

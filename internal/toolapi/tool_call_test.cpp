/*
 * Feeds the argument readers one JSON value at a time under a fixed key and compares the result
 * with a table, so each row states one conversion rule. Failure messages print the offending value
 * through dump() in most tables. The absent key is checked apart from the tables, because a JSON
 * null in a row is still a present key.
 */
#include "internal/toolapi/tool_call.h"

#include <gtest/gtest.h>

#include "internal/base/json.h"

namespace velmar::toolapi {
namespace {

TEST(ToolCallTest, IntArgTakesIntegersTruncatedNumbersAndDecimalText) {
  // The fallback is 7, a number that no row converts to, so a wanted 7 always means the value was
  // refused. Saturation is for numbers alone: 1e300 gives INT64_MAX, but twenty digits as text
  // give 7.
  const struct {
    base::AnyJson value;
    int64_t want;
  } cases[] = {
      {12, 12},
      {-3, -3},
      {3.9, 3},
      {-3.9, -3},
      {0.5, 0},
      {"12", 12},
      {"+12", 12},
      {"-12", -12},
      {" 12", 7},
      {"12 ", 7},
      {"1e3", 7},
      {"12.0", 7},
      {"", 7},
      {"+-1", 7},
      {"abc", 7},
      {nullptr, 7},
      {true, 7},
      {base::AnyJson::object(), 7},
      {base::AnyJson::array({1}), 7},
      {1e300, INT64_MAX},
      {"99999999999999999999", 7},
  };
  for (const auto& c : cases) {
    const ToolArguments arguments = {{"n", c.value}};
    EXPECT_EQ(intArg(arguments, "n", 7), c.want) << c.value.dump();
  }
  EXPECT_EQ(intArg({}, "n", 7), 7) << "absent";
}

TEST(ToolCallTest, IntegerArgTakesNumbersOnlyAndGivesZeroOtherwise) {
  // Rows with text differ from intArg: "12" gives 0 here and 12 there. The unsigned row is 2^64-1,
  // which would turn into -1 if it were cast without the cap.
  const struct {
    base::AnyJson value;
    int64_t want;
  } cases[] = {
      {12, 12},
      {-3, -3},
      {2.9, 2},
      {-2.9, -2},
      {1e300, INT64_MAX},
      {-1e300, INT64_MIN},
      {uint64_t(18446744073709551615u), INT64_MAX},
      {"12", 0},
      {"abc", 0},
      {nullptr, 0},
      {true, 0},
      {base::AnyJson::array({1}), 0},
  };
  for (const auto& c : cases) {
    const ToolArguments arguments = {{"n", c.value}};
    EXPECT_EQ(integerArg(arguments, "n"), c.want) << c.value.dump();
  }
  EXPECT_EQ(integerArg({}, "n"), 0) << "absent";
}

TEST(ToolCallTest, StringSliceArgPrintsTrimsAndKeepsTheItemsOfAnArray) {
  using List = std::vector<std::string>;
  // Trimming comes before the test for emptiness, so "  " is dropped, while " a " and "a" both
  // stay as "a" since repeats are kept. A nested array becomes one item, "[1]".
  const struct {
    base::AnyJson value;
    List want;
  } cases[] = {
      {base::AnyJson::array({" a ", "a", "", "  ", "b"}), List{"a", "a", "b"}},
      {base::AnyJson::array({5, 2.5, true, nullptr}), List{"5", "2.5", "true", "<nil>"}},
      {base::AnyJson::array({base::AnyJson::array({1})}), List{"[1]"}},
      {base::AnyJson::array(), List{}},
      {"a", List{}},
      {base::AnyJson::object(), List{}},
      {nullptr, List{}},
  };
  for (const auto& c : cases) {
    const ToolArguments arguments = {{"l", c.value}};
    EXPECT_EQ(stringSliceArg(arguments, "l"), c.want) << c.value.dump();
  }
  EXPECT_EQ(stringSliceArg({}, "l"), List{}) << "absent";
}

TEST(ToolCallTest, TextAndBooleanArgumentsFallBackWhenOfAnotherKind) {
  // "t" holds the text "true", which boolArg must not convert; boolArgAny is the reader that does.
  const ToolArguments arguments = {{"s", "text"}, {"n", 1}, {"b", true}, {"t", "true"}};
  EXPECT_EQ(stringArg(arguments, "s"), "text");
  EXPECT_EQ(stringArg(arguments, "n"), "");
  EXPECT_EQ(stringArg(arguments, "missing"), "");
  EXPECT_TRUE(boolArg(arguments, "b"));
  EXPECT_FALSE(boolArg(arguments, "t"));
  EXPECT_FALSE(boolArg(arguments, "missing"));
}

TEST(ToolCallTest, StringArgAnyTakesTheFirstPresentKeyWhateverItsValue) {
  const struct {
    base::AnyJson value;
    std::string want;
  } cases[] = {
      {" text ", " text "},
      {4, "4"},
      {2.5, "2.5"},
      {true, "true"},
      {nullptr, "<nil>"},
      {{{"b", 1}, {"a", "<"}}, R"({"a":"\u003c","b":1})"},
      {base::AnyJson::array({1, "x"}), R"([1,"x"])"},
  };
  for (const auto& c : cases) {
    // The second key is present in every row, so passing over a first value, even null, would show
    // up as "later".
    const ToolArguments arguments = {{"first", c.value}, {"second", "later"}};
    EXPECT_EQ(stringArgAny(arguments, {"first", "second"}), c.want) << c.value.dump();
  }
  EXPECT_EQ(stringArgAny({{"second", "later"}}, {"first", "second"}), "later");
  EXPECT_EQ(stringArgAny({}, {"first", "second"}), "");
}

TEST(ToolCallTest, BoolArgAnyPassesOverValuesThatAreNoBoolean) {
  // "maybe", null and the number 1 do not settle the answer, so the search goes on to "b". With no
  // such key the result is nullopt, which callers can tell from false.
  const struct {
    ToolArguments arguments;
    std::optional<bool> want;
  } cases[] = {
      {{{"a", true}}, true},      {{{"a", " Y "}}, true},
      {{{"a", "yes"}}, true},     {{{"a", "1"}}, true},
      {{{"a", "No"}}, false},     {{{"a", "0"}}, false},
      {{{"a", "FALSE"}}, false},  {{{"a", "maybe"}, {"b", false}}, false},
      {{{"a", 1}}, std::nullopt}, {{{"a", nullptr}, {"b", "n"}}, false},
      {{}, std::nullopt},
  };
  for (const auto& c : cases) EXPECT_EQ(boolArgAny(c.arguments, {"a", "b"}), c.want);
}

}  // namespace
}  // namespace velmar::toolapi

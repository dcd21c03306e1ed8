/*
 * Checks the mapping in both directions with tables: free text parsed into a level, and a level's
 * number written as a name.
 */
#include "internal/logging/level.h"

#include <gtest/gtest.h>

namespace velmar::logging {
namespace {

TEST(ParseLevelTest, NamesAndFallback) {
  struct Case {
    const char* text;
    Level want;
  };
  const Case cases[] = {
      {"debug", Level::kDebug},    {"DEBUG", Level::kDebug}, {" Debug\n", Level::kDebug},
      {"info", Level::kInfo},      {"warn", Level::kWarn},   {"warning", Level::kWarn},
      {" WARNING ", Level::kWarn}, {"Warn", Level::kWarn},   {"error", Level::kError},
      {"ERROR", Level::kError},    {"", Level::kInfo},       {"   ", Level::kInfo},
      {"fatal", Level::kInfo},     {"trace", Level::kInfo},  {"err", Level::kInfo},
      {"-4", Level::kInfo},        {"debug2", Level::kInfo},
  };
  for (const Case& c : cases) EXPECT_EQ(ParseLevel(c.text), c.want) << "\"" << c.text << "\"";
}

TEST(LevelNameTest, NamedLevelsAndOffsets) {
  struct Case {
    int value;
    const char* want;
  };
  // An offset counts from the nearest name at or below the value: 7 is 3 above kWarn (4), so
  // "WARN+3". Below the lowest name there is nothing to count up from, so -8 is written as 4 under
  // kDebug, "DEBUG-4".
  const Case cases[] = {
      {-4, "DEBUG"},   {0, "INFO"},   {4, "WARN"},   {8, "ERROR"},    {-8, "DEBUG-4"},
      {-3, "DEBUG+1"}, {2, "INFO+2"}, {7, "WARN+3"}, {12, "ERROR+4"},
  };
  for (const Case& c : cases) EXPECT_EQ(LevelName(static_cast<Level>(c.value)), c.want) << c.value;
}

}  // namespace
}  // namespace velmar::logging

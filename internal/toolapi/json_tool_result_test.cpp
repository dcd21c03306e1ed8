/*
 * Compares the exact text of encoded results, so key order, escaping and spacing all count.
 */
#include "internal/toolapi/json_tool_result.h"

#include <gtest/gtest.h>

#include "internal/base/json.h"

namespace velmar::toolapi {
namespace {

TEST(JsonToolResultTest, SortsTheTopLevelKeepsNestedOrderAndEscapes) {
  const domain::ToolCall call{.ID = "call-1", .Name = "list_teams"};
  base::Json nested = base::Json::object();
  nested["z"] = "<a&b>";
  nested["y"] = 2;
  // The keys go in as teams, deleted, team and must come out as deleted, team, teams, while z
  // stays before y in the nested object.
  const base::Json value = {{"teams", base::Json::array()}, {"deleted", true}, {"team", nested}};

  const domain::ToolResult result = jsonToolResult(call, value);
  EXPECT_EQ(result.ToolCallID, "call-1");
  EXPECT_EQ(result.Name, "list_teams");
  EXPECT_FALSE(result.IsError);
  EXPECT_EQ(result.Content, R"({"deleted":true,"team":{"z":"\u003ca\u0026b\u003e","y":2},"teams":[]})");

  EXPECT_EQ(jsonToolResult(call, base::Json::array({"b", "a"})).Content, R"(["b","a"])");
}

}  // namespace
}  // namespace velmar::toolapi

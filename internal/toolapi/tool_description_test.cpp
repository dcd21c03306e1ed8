#include "internal/toolapi/tool_description.h"

#include <gtest/gtest.h>

#include "internal/base/json.h"

namespace velmar::toolapi {
namespace {

TEST(SpecTest, EncodesTheFourKeysInOrderAndNothingOfItsSource) {
  Spec spec{.Name = "mcp__files__read",
            .Description = "读 <file>",
            .Parameters = {{"type", "object"},
                           {"properties", base::AnyJson::object()},
                           {"additionalProperties", false}},
            .PermissionMode = std::string(kPermissionAsk),
            .Source = std::string(kToolSourceMCP),
            .CompanyWide = true,
            .CompanyScope = "files"};
  EXPECT_EQ(base::ToJsonText(spec),
            R"({"name":"mcp__files__read","description":"读 \u003cfile\u003e",)"
            R"("parameters":{"additionalProperties":false,"properties":{},"type":"object"},)"
            R"("permissionMode":"ask"})");
}

// As in a permission record's tool spec, a tool without a schema has null parameters.
TEST(SpecTest, WritesMissingParametersAsNull) {
  const Spec spec{.Name = "x", .PermissionMode = std::string(kPermissionNone)};
  EXPECT_EQ(base::ToJsonText(spec),
            R"({"name":"x","description":"","parameters":null,"permissionMode":"none"})");
}

TEST(SpecTest, TheFileToolsTakeOnlyTheirOwnArguments) {
  const Spec spec{
      .Name = "write",
      .Parameters = objectSchema(base::AnyJson{{"file_path", {{"type", "string"}}}, {"content", {{"type", "string"}}}},
                                 {"file_path", "content"}),
      .PermissionMode = std::string(kPermissionNone)};
  EXPECT_EQ(base::ToJsonText(spec),
            R"({"name":"write","description":"","parameters":{"additionalProperties":false,)"
            R"("properties":{"content":{"type":"string"},"file_path":{"type":"string"}},)"
            R"("required":["file_path","content"],"type":"object"},"permissionMode":"none"})");
}

}  // namespace
}  // namespace velmar::toolapi

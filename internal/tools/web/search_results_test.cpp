/*
 * Compares the rendered text of a short list exactly, and checks that a long list is cut with a
 * notice.
 */
#include "internal/tools/web/search_results.h"

#include <gtest/gtest.h>

#include "internal/toolapi/tool_output.h"

namespace velmar::tools::web {
namespace {

TEST(RenderSearchResultsTest, NumberedBlocks) {
  EXPECT_EQ(renderSearchResults({}), "没有找到匹配的网页结果。");
  // The second result has no snippet, yet its label line is still expected.
  EXPECT_EQ(renderSearchResults({{.Title = "T", .URL = "u", .Snippet = "s", .PublishedAt = "1 day"},
                                 {.Title = "T2", .URL = "u2"}}),
            "1. T\n   URL: u\n   摘要: s\n2. T2\n   URL: u2\n   摘要: ");
}

TEST(RenderSearchResultsTest, BoundedForTheModel) {
  std::vector<websearch::Result> many(100, {.Title = "T", .URL = "u", .Snippet = std::string(1000, 'x')});
  const std::string text = renderSearchResults(many);
  EXPECT_TRUE(text.starts_with("1. T\n"));
  EXPECT_NE(text.find("\n\n[输出已截断，原始大小 "), std::string::npos);
  // The extra 64 bytes leave room for the notice that follows the cut text.
  EXPECT_LE(text.size(), toolapi::kMaxToolOutputBytes + 64);
}

}  // namespace
}  // namespace velmar::tools::web

/*
 * Runs the rewrite over a table of bodies and compares the whole result, so a change outside the
 * prefix fails a case too.
 */
#include "internal/api/social/business_circle_urls.h"

#include <gtest/gtest.h>

namespace velmar::social {
namespace {

TEST(RewriteBusinessCircleURLsTest, PointsTheCloudsImagePathsAtTheProxyInJSONOnly) {
  // The cut-short body lacks only its closing brace: the prefix is found, the parse fails and the
  // input comes back whole. The absolute address is valid JSON, but its path follows a host
  // instead of the opening quote, so nothing matches.
  const struct {
    std::string name, body, want;
  } cases[] = {
      {"a string value", R"({"url":"/v1/business-circle/images/i1/content"})",
       R"({"url":"/api/social/business-circle/images/i1/content"})"},
      {"every occurrence", R"(["/v1/business-circle/images/a","x","/v1/business-circle/images/b"])",
       R"(["/api/social/business-circle/images/a","x","/api/social/business-circle/images/b"])"},
      {"not JSON", R"(<a href="/v1/business-circle/images/i1">)", R"(<a href="/v1/business-circle/images/i1">)"},
      {"JSON cut short", R"({"url":"/v1/business-circle/images/i1")", R"({"url":"/v1/business-circle/images/i1")"},
      {"an absolute address", R"({"url":"https://h/v1/business-circle/images/x"})",
       R"({"url":"https://h/v1/business-circle/images/x"})"},
      {"another cloud path", R"({"url":"/v1/business-circle/posts/p1"})", R"({"url":"/v1/business-circle/posts/p1"})"},
      {"empty", "", ""},
  };
  for (const auto& c : cases) EXPECT_EQ(rewriteBusinessCircleURLs(c.body), c.want) << c.name;
}

}  // namespace
}  // namespace velmar::social

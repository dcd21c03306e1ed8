// The program carries the web build: a page whose every script and style sheet is in the tree
// itself, so nothing is fetched from elsewhere.
#include "web/dist.h"

#include <gtest/gtest.h>
#include <re2/re2.h>

#include <string>

namespace velmar::web {
namespace {

TEST(DistTest, IndexLoadsOnlyEmbeddedFiles) {
  auto index = Dist().ReadFile("index.html");
  ASSERT_TRUE(index.has_value());
  const std::string html(*index);

  re2::StringPiece input(html);
  std::string attr;
  int references = 0;
  while (RE2::FindAndConsume(&input, R"re((?:src|href)="([^"]*)")re", &attr)) {
    ++references;
    SCOPED_TRACE(attr);
    if (attr.starts_with("data:")) continue;
    ASSERT_TRUE(attr.starts_with("/")) << "outside or relative reference";
    ASSERT_FALSE(attr.starts_with("//"));
    EXPECT_TRUE(Dist().ReadFile(attr.substr(1)).has_value()) << "not embedded";
  }
  EXPECT_GE(references, 2) << "a script bundle and a style sheet";
}

}  // namespace
}  // namespace velmar::web

/*
 * Feeds tables of inputs to the path and ID rules through one shared helper, which handles values
 * and refusals alike. Both path tables take similar inputs, which shows where the two path rules
 * part.
 */
#include "internal/plugins/package_paths.h"

#include <gtest/gtest.h>

namespace velmar::plugins {
namespace {

struct Case {
  std::string_view given;
  std::string_view want;  // the cleaned value, or the refusal's text
};

template <class Rule>
void Check(Rule rule, const std::vector<Case>& cases) {
  for (const Case& c : cases) {
    auto got = rule(c.given);
    // A refusal's text is compared in the same column as a value, and EXPECT_EQ lets the remaining
    // rows run after a mismatch.
    EXPECT_EQ(got ? *got : got.error().Text(), c.want) << "given \"" << c.given << "\"";
  }
}

TEST(PackagePaths, EntryNames) {
  // The NUL row gives its length, 3, because a string_view made from the bare literal would end
  // after "a" and lose the refused byte.
  Check(safeZipEntryPath, {{" ./acme/bin/server ", "acme/bin/server"},
                           {"acme//bin/", "acme/bin"},
                           {"acme/", "acme"},
                           {"", "插件包包含越界路径"},
                           {"./", "插件包包含越界路径"},
                           {"/x", "插件包包含越界路径"},
                           {"../x", "插件包包含越界路径"},
                           {"a/./b", "插件包包含越界路径"},
                           {"a\\b", "插件包包含越界路径"},
                           {std::string_view("a\0b", 3), "插件包包含越界路径"}});
}

TEST(PackagePaths, RelativePaths) {
  // "a/./b//c" is cleaned here, though the entry rule refuses a "." part.
  Check(cleanPackagePath, {{"./bin/server", "bin/server"},
                           {"a/./b//c", "a/b/c"},
                           {"a/../b", "b"},
                           {"a/..", "插件包包含越界路径"},
                           {"a/../../b", "插件包包含越界路径"},
                           {"/etc/passwd", "插件包包含越界路径"},
                           {"a\\b", "插件包包含越界路径"},
                           {" ", "插件包包含越界路径"}});
}

TEST(PackagePaths, PluginIDs) {
  Check(validPluginID, {{" acme-tools_2 ", "acme-tools_2"},
                        {"", "插件 ID 无效"},
                        {"..", "插件 ID 无效"},
                        {"a/b", "插件 ID 无效"},
                        {"a\\b", "插件 ID 无效"},
                        {"Acme", "插件 ID 只能包含小写字母、数字、横线和下划线"},
                        {"acme.tools", "插件 ID 只能包含小写字母、数字、横线和下划线"}});
}

}  // namespace
}  // namespace velmar::plugins

/*
 * Checks the merging of permission grants against whole result lists, and the text key of a
 * resource against exact strings. The table in the first test and the keys in the second rest on
 * the same normalising of paths and domains.
 */
#include "internal/runtime/permission_grants.h"

#include <gtest/gtest.h>

namespace velmar::runtime {
namespace {

using Resources = std::vector<domain::PermissionResource>;

TEST(MergePermissionResourcesTest, OneGrantPerResource) {
  const domain::PermissionResource folder{.Kind = "filesystem", .Path = "/data/a", .Access = "read"};
  domain::PermissionResource recursive = folder;
  // The doubled and trailing slashes must not make this a second resource: the first case expects
  // one grant that keeps the existing path "/data/a" and only gains Recursive.
  recursive.Path = "/data//a/";
  recursive.Recursive = true;
  domain::PermissionResource write = folder;
  write.Access = "write";
  struct Case {
    std::string name;
    Resources existing, added, want;
  };
  const std::vector<Case> cases = {
      {"a folder then the same folder recursively", {folder}, {recursive}, {{.Kind = "filesystem", .Path = "/data/a",
                                                                             .Access = "read", .Recursive = true}}},
      {"a recursive grant stays recursive", {recursive}, {folder}, {recursive}},
      {"read and write of a path", {folder}, {write}, {folder, write}},
      {"domains differing in case and spaces",
       {{.Kind = "network", .Domain = " Example.COM"}},
       {{.Kind = "network", .Domain = "example.com"}},
       {{.Kind = "network", .Domain = " Example.COM"}}},
      {"tools by name",
       {{.Kind = "tool", .Tool = "bash"}},
       {{.Kind = "tool", .Tool = "bash"}, {.Kind = "tool", .Tool = "ask"}},
       {{.Kind = "tool", .Tool = "bash"}, {.Kind = "tool", .Tool = "ask"}}},
  };
  for (const auto& c : cases) {
    // Vectors compare element by element, so order counts too: existing grants stay in front and
    // new ones follow, as with "bash" and then "ask".
    EXPECT_EQ(mergePermissionResources(c.existing, c.added), c.want) << c.name;
  }
}

TEST(MergePermissionResourcesTest, KeysNameTheResource) {
  // The access is part of the key, in line with read and write of one path staying two grants
  // above.
  EXPECT_EQ(permissionResourceKey({.Kind = "filesystem", .Path = "/a/./b/", .Access = "write"}), "filesystem:write:/a/b");
  EXPECT_EQ(permissionResourceKey({.Kind = "network", .Domain = " Example.COM "}), "network:example.com");
  EXPECT_EQ(permissionResourceKey({.Kind = "tool", .Tool = "ask"}), "tool:ask");
  EXPECT_EQ(permissionResourceKey({.Kind = "device"}), "device");
}

}  // namespace
}  // namespace velmar::runtime

/*
 * Checks single pairs of grant and request, then the filtering of a whole request list, then the
 * normalising of domain text. The coverage rows use a folder and a symbolic link on a real disk,
 * because canonical paths depend on what exists there. The domain test works on text alone and
 * needs no sandbox.
 */
#include "internal/toolapi/permission_coverage.h"

#include <gtest/gtest.h>

#include <filesystem>

#include "internal/toolapi/permission_domain.h"
#include "internal/toolapi/toolapi_test_util.h"

namespace velmar::toolapi {
namespace {

namespace fs = std::filesystem;
using domain::PermissionResource;
using testing::FilesystemResource;
using testing::Sandbox;

// Only the fields that matter to the kind are named; the others keep their defaults and play no
// part in the match.
PermissionResource Network(std::string domain) { return {.Kind = "network", .Domain = std::move(domain)}; }
PermissionResource ToolUse(std::string tool) { return {.Kind = "tool", .Tool = std::move(tool)}; }

// Each row asks one question in one direction: does this grant cover this request. Swapping the
// two may give another answer, as "*.b.com" covers "a.b.com" but not the reverse.
TEST(PermissionCoverageTest, GrantsCoverRequestsOfTheirKind) {
  Sandbox box;
  const std::string d = box.Folder("d");
  // Paths through d-link and through d must come out the same once resolved; the two rows that use
  // d-link fail if links are compared as text.
  fs::create_symlink(d, box.Path("d-link"));

  const struct {
    const char* name;
    PermissionResource grant;
    // May be a pattern itself. "*.a.b.com" is compared as plain text and ends with ".b.com", so
    // the wider wildcard covers it.
    PermissionResource requested;
    bool covers;
  } cases[] = {
      {"*.B covers a subdomain", Network("*.b.com"), Network("a.b.com"), true},
      {"*.B covers a deeper subdomain", Network("*.b.com"), Network("b.a.b.com"), true},
      {"*.B covers a narrower pattern", Network("*.b.com"), Network("*.a.b.com"), true},
      {"*.B does not cover B", Network("*.b.com"), Network("b.com"), false},
      {"*.B does not cover a lookalike", Network("*.b.com"), Network("xb.com"), false},
      {"* covers any domain", Network("*"), Network("example.org"), true},
      {"* covers *", Network("*"), Network("*"), true},
      {"* does not cover an empty domain", Network("*"), Network(""), false},
      {"B covers B only", Network("b.com"), Network("a.b.com"), false},
      {"B covers B in any case and blanks", Network(" B.com "), Network("b.COM"), true},
      {"an empty pattern covers nothing", Network(""), Network(""), false},
      {"a tool grant covers its tool", ToolUse("delete_team"), ToolUse("delete_team"), true},
      {"a tool grant covers no other tool", ToolUse("delete_team"), ToolUse("create_team"), false},
      {"kinds must match", ToolUse("delete_team"), Network("delete_team"), false},
      {"recursive read covers a file below", FilesystemResource(d, "read", true),
       FilesystemResource(d + "/sub/a.txt", "read"), true},
      {"recursive read covers a recursive read below", FilesystemResource(d, "read", true),
       FilesystemResource(d + "/sub", "read", true), true},
      {"recursive read covers the folder itself", FilesystemResource(d, "read", true),
       FilesystemResource(d, "read"), true},
      {"write never covers read", FilesystemResource(d, "write", true), FilesystemResource(d + "/a", "read"),
       false},
      {"read never covers write", FilesystemResource(d, "read", true), FilesystemResource(d + "/a", "write"),
       false},
      {"a plain grant covers a plain use of its path", FilesystemResource(d, "read"),
       FilesystemResource(d, "read"), true},
      {"a plain grant does not cover a recursive use", FilesystemResource(d, "read"),
       FilesystemResource(d, "read", true), false},
      {"a plain grant does not cover a path below", FilesystemResource(d, "read"),
       FilesystemResource(d + "/a", "read"), false},
      {"paths compare in canonical form", FilesystemResource(box.Path("d-link"), "read", true),
       FilesystemResource(d + "/./sub/../a.txt", "read"), true},
      {"a missing path compares by its existing ancestor", FilesystemResource(d + "/gone/..", "read", true),
       FilesystemResource(box.Path("d-link/new/file"), "read"), true},
      {"a sibling with a common prefix is not below", FilesystemResource(d, "read", true),
       FilesystemResource(d + "x/a", "read"), false},
      {"an unknown kind covers nothing",
       {.Kind = "other", .Tool = "x"},
       {.Kind = "other", .Tool = "x"},
       false},
  };
  // EXPECT lets the remaining rows run after a mismatch, and the streamed name tells which row it
  // was.
  for (const auto& c : cases) EXPECT_EQ(permissionResourceCovers(c.grant, c.requested), c.covers) << c.name;
}

// The result has to be the request list with the covered entries taken out and nothing moved.
TEST(PermissionCoverageTest, MissingKeepsTheUncoveredInOrder) {
  Sandbox box;
  Execution execution = box.Call("bash", {});
  // Replaces whatever grants the call came with, so exactly these two count.
  execution.PermissionGrants = {Network("*.b.com"), FilesystemResource(box.Path("d"), "read", true)};
  // The second and fourth entries are covered. The first is the bare domain, which the wildcard
  // leaves out; the third asks to write where only reading is granted; and no tool grant is held,
  // although the call was made for "bash".
  const std::vector<PermissionResource> requested = {
      Network("b.com"), Network("x.b.com"), FilesystemResource(box.Path("d/a"), "write"),
      FilesystemResource(box.Path("d/a"), "read"), ToolUse("bash")};
  // Comparing whole vectors checks the order as well as the content.
  EXPECT_EQ(missingPermissions(requested, execution),
            (std::vector{Network("b.com"), FilesystemResource(box.Path("d/a"), "write"), ToolUse("bash")}));
}

// Accepted text comes back normalised, and refused text carries the same message whatever the
// reason for refusing it.
TEST(PermissionDomainTest, NormalisesOrRefuses) {
  const struct {
    const char* text;
    const char* want;  // nullptr: "网络授权域名无效"
  } cases[] = {
      {" EXAMPLE.com ", "example.com"},
      {"*", "*"},
      {" * ", "*"},
      {"*.Example.COM", "*.example.com"},
      {"a-b.example.com", "a-b.example.com"},
      {"*.", nullptr},
      {".", nullptr},
      {"a..b", nullptr},
      {"", nullptr},
      {".example.com", nullptr},
      {"example.com.", nullptr},
      {"example.com:443", nullptr},
      {"user@example.com", nullptr},
      {"https://example.com", nullptr},
      {"example.com/path", nullptr},
      {"a b.com", nullptr},
      {"a\\b.com", nullptr},
      {"[::1]", nullptr},
  };
  // Two refusals come from different steps: "*." loses its prefix and leaves an empty name, while
  // "a..b" has no prefix and fails on its empty label.
  for (const auto& c : cases) {
    auto got = normalizePermissionDomain(c.text);
    if (c.want == nullptr) {
      // The streamed *got is evaluated only when the assertion fails, which is exactly when there
      // is a value to print. ASSERT also ends the test before the error of a successful result is
      // read.
      ASSERT_FALSE(got) << '"' << c.text << "\" gave " << *got;
      EXPECT_EQ(got.error().Text(), "网络授权域名无效");
    } else {
      // The mirror case: the error is read only if there is one, and the value below only after
      // success.
      ASSERT_TRUE(got) << '"' << c.text << "\": " << got.error().Text();
      EXPECT_EQ(*got, c.want);
    }
  }
}

}  // namespace
}  // namespace velmar::toolapi

/*
 * Drives requestedBashPermissions with calls built through a Sandbox and compares whole error
 * strings and whole Missing vectors, so wording, order and normalisation are all pinned. Malformed
 * input goes through one table; the remaining tests cover full access, subtraction of folders and
 * grants, git control paths, the default justification and a workspace that cannot be resolved.
 * Where a test needs grants or another workspace path, it sets them on the Execution after
 * box.Call has returned it.
 */
#include "internal/tools/shell/bash_permissions.h"

#include <gtest/gtest.h>

#include "internal/toolapi/toolapi_test_util.h"

namespace velmar::tools::shell {
namespace {

using base::AnyJson;
using toolapi::testing::FilesystemResource;
using toolapi::testing::Sandbox;

// Spells the sentence out again instead of calling bashPermissionArgumentError, so a change to the
// production wording fails here.
std::string ArgumentError(std::string_view field, std::string_view problem) {
  return "Bash 参数错误：" + std::string(field) + " " + std::string(problem) + "。命令尚未执行，请按工具 schema 修正后重新调用";
}

// AnyJson::array makes the list explicit, because bare braces become an array or an object
// depending on what they contain.
AnyJson Filesystem(AnyJson entry) { return {{"filesystem", AnyJson::array({std::move(entry)})}}; }

TEST(BashPermissionsTest, RefusesMalformedRequests) {
  Sandbox box;
  // Shared by the array, null and text rows. The text row passes "{}", which is a JSON string and
  // is not parsed into an object.
  const std::string not_object =
      "Bash 参数错误：requested_permissions 必须是对象，不能用数组包装；正确结构为 "
      R"({"filesystem":[{"path":"/path/to/project","access":"read","recursive":true}],"network":[]})"
      "。命令尚未执行，请按工具 schema 修正后重新调用";
  // The Filesystem helper puts its single entry at index 0, so the errors for its fields start
  // with this prefix.
  const std::string f0 = "requested_permissions.filesystem[0]";
  // Valid by itself, so the rows that use it fail because of what surrounds it: an outer array, a
  // missing inner array, or a bad second entry.
  const AnyJson good_entry = {{"path", "/tmp"}, {"access", "read"}};
  const struct {
    const char* name;
    AnyJson arguments;
    std::string want;
  } cases[] = {
      {"an array", {{"requested_permissions", AnyJson::array({Filesystem(good_entry)})}}, not_object},
      {"null", {{"requested_permissions", nullptr}}, not_object},
      {"text", {{"requested_permissions", "{}"}}, not_object},
      {"justification not text", {{"justification", 1}}, ArgumentError("justification", "必须是字符串")},
      {"another key",
       {{"requested_permissions", {{"disk", AnyJson::array()}}}},
       ArgumentError("requested_permissions.disk", "不是已定义字段；可用字段为 filesystem 和 network")},
      {"filesystem not an array",
       {{"requested_permissions", {{"filesystem", good_entry}}}},
       ArgumentError("requested_permissions.filesystem", "必须是数组")},
      {"entry not an object", {{"requested_permissions", Filesystem("/tmp")}}, ArgumentError(f0, "必须是对象")},
      {"entry with another key",
       {{"requested_permissions", Filesystem({{"path", "/tmp"}, {"access", "read"}, {"mode", 1}})}},
       ArgumentError(f0 + ".mode", "不是已定义字段；可用字段为 path、access 和 recursive")},
      {"path missing", {{"requested_permissions", Filesystem({{"access", "read"}})}},
       ArgumentError(f0 + ".path", "必须是非空路径字符串")},
      {"path blank", {{"requested_permissions", Filesystem({{"path", "  "}, {"access", "read"}})}},
       ArgumentError(f0 + ".path", "必须是非空路径字符串")},
      {"access x", {{"requested_permissions", Filesystem({{"path", "/tmp"}, {"access", "x"}})}},
       ArgumentError(f0 + ".access", "必须是 read 或 write")},
      {"access in capitals", {{"requested_permissions", Filesystem({{"path", "/tmp"}, {"access", "READ"}})}},
       ArgumentError(f0 + ".access", "必须是 read 或 write")},
      {"recursive as text",
       {{"requested_permissions", Filesystem({{"path", "/tmp"}, {"access", "read"}, {"recursive", "yes"}})}},
       ArgumentError(f0 + ".recursive", "必须是布尔值 true 或 false")},
      {"the second entry is named",
       {{"requested_permissions",
         {{"filesystem", AnyJson::array({good_entry, {{"path", "/tmp"}}})}}}},
       ArgumentError("requested_permissions.filesystem[1].access", "必须是 read 或 write")},
      {"network not an array",
       {{"requested_permissions", {{"network", "example.com"}}}},
       ArgumentError("requested_permissions.network", "必须是域名字符串数组")},
      {"network entry not text",
       {{"requested_permissions", {{"network", AnyJson::array({"a.com", 443})}}}},
       ArgumentError("requested_permissions.network[1]", "必须是域名字符串")},
      {"network entry invalid",
       {{"requested_permissions", {{"network", AnyJson::array({"a..b"})}}}},
       ArgumentError("requested_permissions.network[0]", "网络授权域名无效")},
  };
  for (const auto& c : cases) {
    auto got = requestedBashPermissions(box.Call("bash", c.arguments));
    // ASSERT leaves the whole test, not just this row, because the next line needs a failed result
    // to read error() from. Rows after the first unexpected success therefore do not run.
    ASSERT_FALSE(got) << c.name;
    EXPECT_EQ(got.error().Text(), c.want) << c.name;
  }
}

TEST(BashPermissionsTest, FullAccessReadsNeitherArgument) {
  Sandbox box;
  // Default mode would refuse both values, a number as justification and an array as the request,
  // so success shows that neither was checked.
  auto got = requestedBashPermissions(
      box.Call("bash", {{"justification", 1}, {"requested_permissions", AnyJson::array({1})}},
               toolapi::kToolPermissionFullAccess));
  ASSERT_TRUE(got) << got.error().Text();
  EXPECT_TRUE(got->Missing.empty());
  // Empty rather than the default sentence, since the early return comes before any justification
  // is set.
  EXPECT_EQ(got->Justification, "");
}

TEST(BashPermissionsTest, AsksOnlyForWhatLiesOutsideAndIsNotGranted) {
  Sandbox box;
  // Sits next to the workspace folder, which the relative entry ../outside/./lib below depends on.
  const std::string outside = box.Folder("outside");
  // Of the four paths, src and the workspace itself lie inside and drop out, even with write
  // access on src. The third is padded with blanks and holds a "." step to exercise normalisation.
  // Neither lib nor out.log is created, so a requested target need not exist.
  const AnyJson requested = {
      {"filesystem",
       AnyJson::array({{{"path", "src"}, {"access", "write"}, {"recursive", true}},
                       {{"path", box.Workspace()}, {"access", "read"}},
                       {{"path", " ../outside/./lib "}, {"access", "read"}, {"recursive", true}},
                       {{"path", outside + "/out.log"}, {"access", "write"}}})},
      {"network", AnyJson::array({" API.Example.com ", "*", "*.cdn.net"})},
  };
  toolapi::Execution execution =
      box.Call("bash", {{"requested_permissions", requested}, {"justification", "  构建需要  "}});
  // Covers api.example.com but neither *, which is wider, nor *.cdn.net, which is another domain,
  // so both of those must remain in Missing.
  execution.PermissionGrants = {{.Kind = "network", .Domain = "*.example.com"}};
  auto got = requestedBashPermissions(execution);
  ASSERT_TRUE(got) << got.error().Text();
  // Vector equality makes order count: entries keep the order of the request, filesystem ahead of
  // network.
  EXPECT_EQ(got->Missing, (std::vector<domain::PermissionResource>{
                              FilesystemResource(outside + "/lib", "read", true),
                              FilesystemResource(outside + "/out.log", "write"),
                              {.Kind = "network", .Domain = "*"},
                              {.Kind = "network", .Domain = "*.cdn.net"},
                          }));
  // Only the surrounding blanks go; a justification the call supplies is not replaced by the
  // default.
  EXPECT_EQ(got->Justification, "构建需要");
}

TEST(BashPermissionsTest, AChangeToTheRepositorysConfigOrHooksIsAsked) {
  Sandbox box;
  box.Write("w/.git/config", "[core]\n");
  box.Folder("w/.git/hooks");
  // All four paths lie inside the workspace, so only access and target tell them apart. Writing
  // config or hooks is asked for, while reading config and writing HEAD pass without a request.
  const AnyJson requested = {
      {"filesystem", AnyJson::array({{{"path", ".git/config"}, {"access", "write"}},
                                     {{"path", ".git/hooks"}, {"access", "write"}, {"recursive", true}},
                                     {{"path", ".git/config"}, {"access", "read"}},
                                     {{"path", ".git/HEAD"}, {"access", "write"}}})},
  };
  auto got = requestedBashPermissions(box.Call("bash", {{"requested_permissions", requested}}));
  ASSERT_TRUE(got) << got.error().Text();
  EXPECT_EQ(got->Missing, (std::vector<domain::PermissionResource>{
                              FilesystemResource(box.InWorkspace(".git/config"), "write"),
                              FilesystemResource(box.InWorkspace(".git/hooks"), "write", true),
                          }));
}

TEST(BashPermissionsTest, JustificationDefaultsOnlyWhenSomethingOutsideIsRequested) {
  Sandbox box;
  // No grant is set, so Missing is empty purely because docs lies inside the workspace.
  auto inside = requestedBashPermissions(
      box.Call("bash", {{"requested_permissions", Filesystem({{"path", "docs"}, {"access", "read"}})}}));
  ASSERT_TRUE(inside) << inside.error().Text();
  EXPECT_TRUE(inside->Missing.empty()) << "a path inside the workspace asks for nothing";
  EXPECT_EQ(inside->Justification, "");

  // A domain always counts as outside, so one network entry without a justification is enough to
  // bring in the default.
  auto outside = requestedBashPermissions(
      box.Call("bash", {{"requested_permissions", {{"network", AnyJson::array({"example.com"})}}}}));
  ASSERT_TRUE(outside) << outside.error().Text();
  EXPECT_EQ(outside->Justification, "运行命令需要访问当前沙箱边界之外的资源");

  toolapi::Execution granted =
      box.Call("bash", {{"requested_permissions", {{"network", AnyJson::array({"example.com"})}}}});
  // The same request as before, now fully granted: Missing becomes empty while the justification
  // stays, because the default is chosen from what was requested, before grants are subtracted.
  granted.PermissionGrants = {{.Kind = "network", .Domain = "example.com"}};
  auto covered = requestedBashPermissions(granted);
  ASSERT_TRUE(covered);
  EXPECT_TRUE(covered->Missing.empty());
  EXPECT_EQ(covered->Justification, "运行命令需要访问当前沙箱边界之外的资源");

  // Neither permission argument is present, and an unrelated key such as command is not rejected:
  // unknown keys are refused only inside requested_permissions and its filesystem entries.
  auto absent = requestedBashPermissions(box.Call("bash", {{"command", "ls"}}));
  ASSERT_TRUE(absent);
  EXPECT_TRUE(absent->Missing.empty());
}

TEST(BashPermissionsTest, ABrokenWorkspaceComesBackUnchanged) {
  Sandbox box;
  toolapi::Execution execution =
      box.Call("bash", {{"requested_permissions", Filesystem({{"path", "/tmp"}, {"access", "read"}})}});
  // The /tmp entry is well formed, so it passes the argument checks and the failure comes from
  // resolving the path against this absent folder.
  execution.WorkspacePath = box.Path("deleted");
  auto got = requestedBashPermissions(execution);
  ASSERT_FALSE(got);
  // The full comparison also shows that no argument-error prefix or field name is wrapped around
  // the resolver's text.
  EXPECT_EQ(got.error().Text(), "解析授权项目目录失败: lstat " + box.Path("deleted") + ": no such file or directory");
}

}  // namespace
}  // namespace velmar::tools::shell

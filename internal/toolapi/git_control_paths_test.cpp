/*
 * Checks the guarded git paths at two levels. The first test gives isGitControlPath plain strings
 * and needs no files. The second goes through the path resolution of the file tools in a temporary
 * workspace, and follows a write from the refusal, through the permission request it carries, to
 * the same write with that request granted.
 */
#include "internal/toolapi/git_control_paths.h"

#include <gtest/gtest.h>

#include "internal/toolapi/sandbox_paths.h"
#include "internal/toolapi/toolapi_test_util.h"

namespace velmar::toolapi {
namespace {

using testing::FilesystemResource;
using testing::Sandbox;

TEST(GitControlPathsTest, ConfigAndHooksOfEveryRoot) {
  const std::vector<std::string> roots = {"/w", "/r"};
  const struct {
    std::string_view target;
    bool control;
  } cases[] = {
      {"/w/.git/config", true},          {"/w/.git/hooks", true},          {"/w/.git/hooks/pre-commit", true},
      {"/r/.git/hooks/x/y", true},       {"/r/.git/config", true},         {"/w/.git/HEAD", false},
      {"/w/.git/config.lock", false},    {"/w/.git/hooksx", false},        {"/w/sub/.git/config", false},
      {"/w/.gitconfig", false},          {"/elsewhere/.git/config", false}, {"/w/src/config", false},
  };
  // The near misses matter most: "/w/.git/hooksx" shares the prefix of the hooks folder without
  // lying in it, "config.lock" is not the config, and "/w/sub/.git/config" belongs to no root
  // directly.
  for (const auto& c : cases) EXPECT_EQ(isGitControlPath(roots, c.target), c.control) << c.target;
  // A root that is itself "/" must not produce a doubled slash.
  EXPECT_TRUE(isGitControlPath({"/"}, "/.git/config"));
  EXPECT_EQ(gitHooksPath("/"), "/.git/hooks");
}

TEST(GitControlPathsTest, WritesThereNeedAGrantInDefaultMode) {
  Sandbox box;
  box.Write("w/.git/config", "[core]\n");
  box.Folder("w/.git/hooks");
  const std::string config = box.InWorkspace(".git/config");
  const std::string hook = box.InWorkspace(".git/hooks/pre-commit");

  // The third spelling is relative and passes through hooks/.. to the config, so it is caught only
  // if the path is resolved before it is compared.
  for (const std::string& path : {config, hook, std::string(".git/hooks/../config")}) {
    Execution execution = box.Call("write", {});
    auto got = resolveExecutionPathForAccesses(path, false, {domain::kPermissionAccessWrite}, execution);
    ASSERT_FALSE(got) << path;
    auto request = RequiredPermissions(got.error());
    ASSERT_TRUE(request) << got.error().Text();
    ASSERT_EQ(request->Resources.size(), 1u);
    EXPECT_EQ(request->Resources[0].Access, "write");

    // Reading stays free, an approved write goes through, and full access never asks.
    EXPECT_TRUE(resolveExecutionPath(path, execution)) << path;
    // The grant takes its path from the request, not from the spelling used in the call, because
    // the request holds the path that has to be covered.
    execution.PermissionGrants = {FilesystemResource(request->Resources[0].Path, "write")};
    EXPECT_TRUE(resolveExecutionPathForAccesses(path, false, {domain::kPermissionAccessWrite}, execution));
    EXPECT_TRUE(resolveExecutionPathForAccesses(path, false, {domain::kPermissionAccessWrite},
                                                box.Call("write", {}, kToolPermissionFullAccess)));
  }
  // An edit asks for both of its accesses, since the target lies outside for both.
  auto edit = resolveExecutionPathForAccesses(config, false,
                                              {domain::kPermissionAccessRead, domain::kPermissionAccessWrite},
                                              box.Call("edit", {}));
  ASSERT_FALSE(edit);
  EXPECT_EQ(RequiredPermissions(edit.error())->Resources.size(), 2u);
  // HEAD lies in the same folder but is neither config nor hook, so a write to it needs no grant.
  EXPECT_TRUE(resolveExecutionPathForAccesses(".git/HEAD", false, {domain::kPermissionAccessWrite},
                                              box.Call("write", {})));
}

}  // namespace
}  // namespace velmar::toolapi

/*
 * Sends a request through a wrapping error and reads it back, then tries errors that must not
 * count as requests.
 */
#include "internal/toolapi/permission_required.h"

#include <gtest/gtest.h>

#include "internal/toolapi/toolapi_test_util.h"

namespace velmar::toolapi {
namespace {

using testing::FilesystemResource;

TEST(PermissionRequiredTest, FoundThroughWrappingOnlyWithResources) {
  const std::vector resources = {FilesystemResource("/x", "read")};
  const base::Error asked = NewPermissionRequiredError(resources, "为什么");
  EXPECT_EQ(asked.Text(), "当前操作需要访问工作区边界外的资源");

  // The outer error is not a request itself, so the lookup has to reach its cause.
  const base::Error wrapped = base::Error::Wrap("执行工具 read", asked);
  std::optional<PermissionRequiredError> found = RequiredPermissions(wrapped);
  ASSERT_TRUE(found);
  EXPECT_EQ(found->Resources, resources);
  EXPECT_EQ(found->Justification, "为什么");

  // Such an error can be built and has a text, but holds nothing to ask the user for.
  const base::Error empty = NewPermissionRequiredError({}, "为什么");
  EXPECT_EQ(empty.Text(), "当前操作需要额外权限");
  EXPECT_FALSE(RequiredPermissions(empty));
  EXPECT_FALSE(RequiredPermissions(base::Error::New("当前操作需要访问工作区边界外的资源")))
      << "the text alone is no request";
}

}  // namespace
}  // namespace velmar::toolapi

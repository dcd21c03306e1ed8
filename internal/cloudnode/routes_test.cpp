/*
 * Checks the binding routes without a real manager: every route must refuse when the manager is
 * null, each error value must give its fixed status and message, and the computer's name and
 * platform must have the expected form. Answers are caught by a ResponseRecorder and compared
 * whole, including the newline that ends the JSON.
 */
#include "internal/cloudnode/routes.h"

#include <gtest/gtest.h>

#include "internal/base/context.h"
#include "internal/base/text.h"
#include "internal/cloudnode/errors.h"
#include "tests/support/response_recorder.h"

namespace velmar::cloudnode {
namespace {

TEST(CloudNodeRoutes, EveryRouteRefusesWithoutAManager) {
  CloudNodeRoutes routes(nullptr);
  const auto table = routes.Routes();
  // Fixes the number of routes, so an empty table cannot let the loop below pass without checking
  // anything.
  ASSERT_EQ(table.size(), 4u);
  for (const auto& route : table) {
    // "GET /api/cloud/node-binding" splits at its first blank: the method is the 3 characters
    // before it and the path starts at index 4.
    const std::string method = route.Pattern.substr(0, route.Pattern.find(' '));
    auto request = httpserver::Request::New(method, route.Pattern.substr(method.size() + 1));
    ASSERT_TRUE(request);
    testsupport::ResponseRecorder w;
    route.Handle(*request, w);
    EXPECT_EQ(w.Code(), 503) << route.Pattern;
    EXPECT_EQ(w.Body(), "{\"error\":\"云端节点连接尚未初始化\"}\n") << route.Pattern;
  }
}

TEST(CloudNodeRoutes, ErrorsAnswerFixedMessages) {
  // Stands for text that must not reach the client; comparing the whole body below would reveal
  // it.
  const base::Error cause = base::Error::New("secret detail");
  const struct {
    base::Error err;
    int status;
    std::string_view message;
  } kCases[] = {
      {ErrInvalidServerURL, 503, "云端连接暂不可用，请更新应用或联系支持"},
      {ErrInvalidCompanyName, 400, "请先设置公司名称"},
      {ErrNodeAlreadyConnected, 409, "本机已经连接云端公司"},
      {ErrNodeNotConnected, 409, "请先连接云端公司"},
      {ErrNoPendingBinding, 409, "当前没有等待确认的绑定"},
      {ErrBindingExpired, 410, "二维码已过期，请重新发起连接"},
      {WithCause(ErrCloudUnavailable, cause), 502, "暂时无法连接云端，请检查网络后重试"},
      {WithCause(ErrCloudRejected, cause), 502, "云端暂时无法完成连接，请稍后重试"},
      // Matched by the wrapping error alone, whatever error's text it carries.
      {WithCause(ErrCredentialStorage, ErrInvalidServerURL), 500, "节点凭据保存失败，请检查本机配置目录权限"},
      // Any other failure, whatever its kind, is the connection's failure.
      {cause, 500, "云端节点连接失败"},
      {ErrCredentialFileNotFound, 500, "云端节点连接失败"},
      {base::kCanceled, 500, "云端节点连接失败"},
  };
  for (const auto& c : kCases) {
    testsupport::ResponseRecorder w;
    writeCloudNodeError(w, c.err);
    EXPECT_EQ(w.Code(), c.status) << c.err.Text();
    EXPECT_EQ(w.Body(), "{\"error\":\"" + std::string(c.message) + "\"}\n") << c.err.Text();
  }
}

TEST(CloudNodeRoutes, NodeIdentity) {
  // Holds only for a build whose target is 64-bit x86 Linux.
  EXPECT_EQ(nodePlatform(), "linux-amd64");
  const std::string name = nodeDisplayName();
  EXPECT_FALSE(name.empty());
  EXPECT_EQ(name, std::string(base::TrimSpace(name)));
}

}  // namespace
}  // namespace velmar::cloudnode

/*
 * Fetches one page by URL and returns it as shortened plain text. Execute bounds the length, picks
 * the destination check, and passes that check to httpGet together with the call's proxy. The body
 * then goes through stripHTML and two cuts, first by the requested limit and then by the general
 * output limit.
 */
#include "internal/tools/web_fetch_tool.h"

#include "internal/base/utf8.h"
#include "internal/tools/execution.h"
#include "internal/tools/http_get.h"
#include "internal/tools/permission_required.h"
#include "internal/tools/strip_html.h"
#include "internal/tools/tool_call.h"
#include "internal/tools/tool_output.h"

namespace velmar::tools {
namespace {

constexpr int64_t kDefaultMaxChars = 5000;
constexpr int64_t kMostChars = 20000;

}  // namespace

tools::Spec WebFetchTool::Spec() const {
  const base::AnyJson properties = {
      {"url", {{"type", "string"}, {"description", "要抓取的网页 URL。"}}},
      {"max_chars", {{"type", "integer"}, {"description", "最多返回多少字符，默认 5000。"}}},
  };
  return tools::Spec{
      .Name = "web_fetch",
      .Description = "抓取网页正文并转成纯文本。",
      .Parameters = objectSchema(properties, {"url"}),
      .PermissionMode = std::string(kPermissionReadonly),
  };
}

base::Result<domain::ToolResult> WebFetchTool::Execute(const base::Context& ctx,
                                                       const Execution& execution) const {
  const domain::ToolCall& call = execution.Call;
  // After these three lines the limit lies between 1 and 20000: -1 becomes 5000 and 50000 becomes
  // 20000.
  int64_t limit = intArg(call.Arguments, "max_chars", kDefaultMaxChars);
  if (limit <= 0) limit = kDefaultMaxChars;
  limit = std::min(limit, kMostChars);

  // Full access leaves the check default-constructed; otherwise localNetworkGuard builds one from
  // the permissions already granted to this call.
  const FetchDestinationCheck check = execution.FullAccessEnabled()
                                          ? FetchDestinationCheck()
                                          : localNetworkGuard(execution.PermissionGrants, resolver_);
  auto body = httpGet(ctx, stringArg(call.Arguments, "url"), execution.Proxy, check);
  if (!body) {
    // This must come before the generic result below, which would flatten the error to text and
    // lose the permissions it asks for.
    if (RequiredPermissions(body.error())) return base::Fail(body.error());
    if (auto err = ctx.Err()) return base::Fail(*err);
    return callResult(call, "错误：网页抓取失败: " + body.error().Text(), true);
  }
  std::string text = stripHTML(*body);
  text.resize(base::utf8::CharacterBoundary(text, static_cast<size_t>(limit)));
  return callResult(call, trimToolOutput(text, kMaxToolOutputBytes));
}

}  // namespace velmar::tools

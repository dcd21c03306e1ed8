/*
 * Carries out a web_fetch call: the outside-turn question comes first, then the arguments, the
 * fetch and the conversion to text. Some failures end the call as errors, and the rest become an
 * error result the model can read.
 */
#include "internal/tools/web/web_fetch_tool.h"

#include "internal/base/json.h"
#include "internal/base/utf8.h"
#include "internal/toolapi/execution.h"
#include "internal/toolapi/outside_turn.h"
#include "internal/toolapi/permission_required.h"
#include "internal/toolapi/tool_call.h"
#include "internal/toolapi/tool_output.h"
#include "internal/tools/web/http_get.h"
#include "internal/tools/web/strip_html.h"

namespace velmar::tools::web {
namespace {

constexpr int64_t kDefaultMaxChars = 5000;
constexpr int64_t kMostChars = 20000;

}  // namespace

toolapi::Spec WebFetchTool::Spec() const {
  const base::AnyJson properties = {
      {"url", {{"type", "string"}, {"description", "要抓取的网页 URL。"}}},
      {"max_chars", {{"type", "integer"}, {"description", "最多返回多少字符，默认 5000。"}}},
  };
  return toolapi::Spec{
      .Name = "web_fetch",
      .Description = "抓取网页正文并转成纯文本。",
      .Parameters = toolapi::objectSchema(properties, {"url"}),
      .PermissionMode = std::string(toolapi::kPermissionReadonly),
  };
}

base::Result<domain::ToolResult> WebFetchTool::Execute(const base::Context& ctx,
                                                       const toolapi::Execution& execution) const {
  // The address itself is sent out: it may carry what the run has read.
  if (auto ask = toolapi::OutsideTurnRequest(execution, "抓取网页")) return base::Fail(*ask);
  const domain::ToolCall& call = execution.Call;
  int64_t limit = toolapi::intArg(call.Arguments, "max_chars", kDefaultMaxChars);
  // Zero and negative values must be gone before the cast to size_t below, where -5 would become a
  // huge limit.
  if (limit <= 0) limit = kDefaultMaxChars;
  limit = std::min(limit, kMostChars);

  // An empty check lets httpGet request any host and leaves name resolution to the client.
  const FetchDestinationCheck check = execution.FullAccessEnabled()
                                          ? FetchDestinationCheck()
                                          : localNetworkGuard(execution.PermissionGrants, resolver_);
  auto body = httpGet(ctx, toolapi::stringArg(call.Arguments, "url"), execution.Proxy, check, *clock_);
  if (!body) {
    // The permission request is looked for first, because it has to reach the caller as an error
    // and not as text. Next comes the caller's own context: the fetch's deadline lives on a
    // derived one, so a plain timeout passes this test and becomes an error result.
    if (toolapi::RequiredPermissions(body.error())) return base::Fail(body.error());
    if (auto err = ctx.Err()) return base::Fail(*err);
    return toolapi::callResult(call, "错误：网页抓取失败: " + body.error().Text(), true);
  }
  std::string text = stripHTML(*body);
  // With a limit of 10 and three-byte characters the cut falls at 9.
  text.resize(base::utf8::CharacterBoundary(text, static_cast<size_t>(limit)));
  return toolapi::callResult(call, toolapi::trimToolOutput(text, toolapi::kMaxToolOutputBytes));
}

}  // namespace velmar::tools::web

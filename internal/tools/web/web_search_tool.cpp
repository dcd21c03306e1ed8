/*
 * Runs one web search per call: Execute reads the settings, settles the result count, has
 * NewProvider build a provider for the call's proxy, searches, and renders the list. Nothing is
 * cached between calls. What the user can act on comes back as an error result worded by
 * UserMessage, while a failed settings read is returned as an error of the call itself.
 */
#include "internal/tools/web/web_search_tool.h"

#include <algorithm>

#include "internal/base/json.h"
#include "internal/base/text.h"
#include "internal/toolapi/execution.h"
#include "internal/toolapi/tool_call.h"
#include "internal/tools/web/search_results.h"
#include "internal/websearch/error.h"

namespace velmar::tools::web {
namespace {

// BoundedMaxResults applies its own limit of 10, so raising this one alone gets no more results
// out of Brave.
constexpr int64_t kMostResults = 10;

// The configured provider's search depth ("basic" or "advanced" for Tavily, empty for Brave).
std::string SearchDepth(const domain::WebSearchSettings& settings) {
  // The name is normalized the way NewProvider does it, so " Brave " finds the same entry in both
  // places.
  const auto entry = settings.Providers.find(base::LowerTrimmed(settings.Provider));
  return entry == settings.Providers.end() ? "" : entry->second.SearchDepth;
}

}  // namespace

toolapi::Spec WebSearchTool::Spec() const {
  const base::AnyJson properties = {
      {"query", {{"type", "string"}, {"description", "搜索关键词。"}}},
      {"max_results", {{"type", "integer"}, {"description", "最多返回多少条搜索结果，默认 5。"}}},
  };
  return toolapi::Spec{
      .Name = "web_search",
      .Description = "执行网页搜索并返回结果摘要。",
      .Parameters = toolapi::objectSchema(properties, {"query"}),
      .PermissionMode = std::string(toolapi::kPermissionReadonly),
  };
}

base::Result<domain::ToolResult> WebSearchTool::Execute(const base::Context& ctx,
                                                        const toolapi::Execution& execution) const {
  const domain::ToolCall& call = execution.Call;
  if (!settings_) return toolapi::callResult(call, "联网搜索配置不可用。", true);
  VELMAR_ASSIGN_OR_RETURN(const domain::Settings settings, settings_->GetSettings(ctx));
  const domain::WebSearchSettings& web = settings.WebSearch;
  // The fallback covers an absent argument and the next line covers zero and less. With 4
  // configured, -2 becomes 4, while 50 stays until std::min cuts it to 10 in the request.
  int64_t wanted = toolapi::intArg(call.Arguments, "max_results", web.MaxResults);
  if (wanted <= 0) wanted = web.MaxResults;

  auto provider = endpoints_ ? websearch::NewProvider(web, execution.Proxy, *endpoints_)
                             : websearch::NewProvider(web, execution.Proxy);
  if (!provider) return toolapi::callResult(call, websearch::UserMessage(provider.error()), true);
  const websearch::Request request{.Query = toolapi::stringArg(call.Arguments, "query"),
                                   .MaxResults = std::min(wanted, kMostResults),
                                   .SearchDepth = SearchDepth(web)};
  auto results = (*provider)->Search(ctx, request);
  if (!results) {
    // The context is looked at only after a failed search, so results that did arrive are still
    // returned.
    if (auto err = ctx.Err()) return base::Fail(*err);
    return toolapi::callResult(call, websearch::UserMessage(results.error()), true);
  }
  return toolapi::callResult(call, renderSearchResults(*results));
}

}  // namespace velmar::tools::web

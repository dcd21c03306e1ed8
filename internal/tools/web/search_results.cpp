/*
 * Formats search results as numbered text blocks and cuts the whole to the tool output limit.
 */
#include "internal/tools/web/search_results.h"

#include "internal/toolapi/tool_output.h"

namespace velmar::tools::web {

std::string renderSearchResults(const std::vector<websearch::Result>& results) {
  if (results.empty()) return "没有找到匹配的网页结果。";
  std::string text;
  for (size_t i = 0; i < results.size(); ++i) {
    // The separator goes before every block but the first, so none trails.
    if (i > 0) text += '\n';
    text += std::to_string(i + 1) + ". " + results[i].Title + "\n   URL: " + results[i].URL +
            "\n   摘要: " + results[i].Snippet;
  }
  return toolapi::trimToolOutput(text, toolapi::kMaxToolOutputBytes);
}

}  // namespace velmar::tools::web

// The text web_search hands to the model for a list of search results.
//
// Thread-safety: a pure function.
#pragma once

#include <string>
#include <vector>

#include "internal/websearch/provider.h"

namespace velmar::tools::web {

// "没有找到匹配的网页结果。" for no results; otherwise one block per result, numbered from 1,
// "N. TITLE\n   URL: ADDRESS\n   摘要: SNIPPET", joined by "\n" and bounded by trimToolOutput to
// kMaxToolOutputBytes. The page age is not shown.
std::string renderSearchResults(const std::vector<websearch::Result>& results);

}  // namespace velmar::tools::web

// Canned replies of the two web search services (Brave Search, Tavily) for a StubServer that
// stands in for them: the routes their searches take and reply bodies in each service's shape.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "tests/support/stub_server.h"

namespace velmar::testsupport {

inline constexpr std::string_view kBraveSearchRoute = "GET /res/v1/web/search";
inline constexpr std::string_view kTavilySearchRoute = "POST /search";

struct CannedSearchResult {
  std::string title, url, snippet, page_age;
};

// 200 {"query": ..., "web": {"results": [{"title","url","description","page_age"}]}}.
StubAnswer BraveSearchAnswer(const std::vector<CannedSearchResult>& results);
// 200 {"query": ..., "answer": null, "results": [{"title","url","content","score"}]}.
StubAnswer TavilySearchAnswer(const std::vector<CannedSearchResult>& results);

}  // namespace velmar::testsupport

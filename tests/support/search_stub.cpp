#include "tests/support/search_stub.h"

#include "internal/base/json.h"

namespace velmar::testsupport {

StubAnswer BraveSearchAnswer(const std::vector<CannedSearchResult>& results) {
  base::Json list = base::Json::array();
  for (const auto& r : results) {
    list.push_back({{"type", "search_result"},
                    {"title", r.title},
                    {"url", r.url},
                    {"description", r.snippet},
                    {"page_age", r.page_age}});
  }
  base::Json body = {
      {"query", {{"original", "q"}}}, {"type", "search"}, {"web", {{"type", "search"}, {"results", list}}}};
  return StubAnswer::Body(200, base::EncodeJson(body));
}

StubAnswer TavilySearchAnswer(const std::vector<CannedSearchResult>& results) {
  base::Json list = base::Json::array();
  for (const auto& r : results) {
    list.push_back({{"title", r.title}, {"url", r.url}, {"content", r.snippet}, {"score", 0.9}});
  }
  base::Json body = {{"query", "q"}, {"answer", nullptr}, {"results", list}, {"response_time", 0.5}};
  return StubAnswer::Body(200, base::EncodeJson(body));
}

}  // namespace velmar::testsupport

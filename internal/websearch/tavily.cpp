/*
 * Runs a Tavily search as one JSON POST and turns the reply into the common Result list. Search
 * checks the query, builds the body, hands the request to Exchange for sending and decoding, and
 * passes the entries to AppendResult in the order received. Key, address and client are set in the
 * constructor and only read afterwards.
 */
#include "internal/websearch/tavily.h"

#include <tuple>

#include "internal/base/text.h"
#include "internal/websearch/exchange.h"

namespace velmar::websearch {
namespace {

struct TavilyEntry {
  std::string Title, URL, Content;
};
// The argument carries a type and no data, so the field table can be had without an object of that
// type.
constexpr auto JsonFields(std::type_identity<TavilyEntry>) {
  using base::JsonField;
  return std::tuple{JsonField("title", &TavilyEntry::Title), JsonField("url", &TavilyEntry::URL),
                    JsonField("content", &TavilyEntry::Content)};
}

struct TavilyReply {
  std::vector<TavilyEntry> Results;
};
constexpr auto JsonFields(std::type_identity<TavilyReply>) {
  return std::tuple{base::JsonField("results", &TavilyReply::Results)};
}

std::string SearchDepth(std::string_view depth) {
  return base::LowerTrimmed(depth) == "advanced" ? "advanced" : "basic";
}

}  // namespace

TavilyProvider::TavilyProvider(std::string_view api_key, const domain::ProxySettings& proxy,
                               std::string_view base_url)
    : api_key_(base::TrimSpace(api_key)),
      endpoint_(std::string(base_url) + "/search"),
      client_(NewSearchClient(proxy)) {}

base::Result<std::vector<Result>> TavilyProvider::Search(const base::Context& ctx,
                                                         const Request& request) const {
  // A blank query returns here, before a request is built.
  VELMAR_ASSIGN_OR_RETURN(std::string query, SearchQuery(request));
  base::Json body = {{"query", query},
                     {"search_depth", SearchDepth(request.SearchDepth)},
                     {"max_results", BoundedMaxResults(request.MaxResults)},
                     {"include_answer", false},
                     {"include_raw_content", false}};
  httpclient::Request req;
  req.method = "POST";
  // Exchange takes the request by move, so req must not be read after that call.
  req.url = endpoint_;
  req.headers = {{"Authorization", "Bearer " + api_key_},
                 {"Content-Type", "application/json"},
                 {"Accept", "application/json"}};
  req.body = base::EncodeJson(body);
  VELMAR_ASSIGN_OR_RETURN(TavilyReply reply, Exchange<TavilyReply>(ctx, *client_, std::move(req)));
  std::vector<Result> results;
  // The last argument is the page's age; TavilyEntry reads none, so it stays empty.
  for (const TavilyEntry& e : reply.Results) AppendResult(results, e.Title, e.URL, e.Content, "");
  return results;
}

TavilyProvider NewTavilyProvider(std::string_view api_key, const domain::ProxySettings& proxy,
                                 const Endpoints& endpoints) {
  return TavilyProvider(api_key, proxy, endpoints.Tavily);
}

}  // namespace velmar::websearch

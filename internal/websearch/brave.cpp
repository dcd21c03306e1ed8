/*
 * Searches through Brave and turns its JSON reply into the common Result list. Search checks the
 * query, sends a GET through the client made in the constructor, and lets Exchange classify
 * failures and decode the body by way of the JsonFields overloads. Those mirror the nesting of the
 * reply, where the entries sit under "web" and then "results".
 */
#include "internal/websearch/brave.h"

#include <tuple>

#include "internal/base/text.h"
#include "internal/httpclient/url.h"
#include "internal/websearch/exchange.h"

namespace velmar::websearch {
namespace {

struct BraveEntry {
  std::string Title, URL, Description, PageAge;
};
// The type_identity argument only selects the overload for the record. A member added to
// BraveEntry also needs its JSON name listed here to be filled.
constexpr auto JsonFields(std::type_identity<BraveEntry>) {
  using base::JsonField;
  return std::tuple{JsonField("title", &BraveEntry::Title), JsonField("url", &BraveEntry::URL),
                    JsonField("description", &BraveEntry::Description),
                    JsonField("page_age", &BraveEntry::PageAge)};
}

struct BraveWeb {
  std::vector<BraveEntry> Results;
};
constexpr auto JsonFields(std::type_identity<BraveWeb>) {
  return std::tuple{base::JsonField("results", &BraveWeb::Results)};
}

struct BraveReply {
  BraveWeb Web;
};
constexpr auto JsonFields(std::type_identity<BraveReply>) {
  return std::tuple{base::JsonField("web", &BraveReply::Web)};
}

}  // namespace

BraveProvider::BraveProvider(std::string_view api_key, const domain::ProxySettings& proxy,
                             std::string_view base_url)
    : api_key_(base::TrimSpace(api_key)),
      endpoint_(std::string(base_url) + "/res/v1/web/search"),
      client_(NewSearchClient(proxy)) {}

base::Result<std::vector<Result>> BraveProvider::Search(const base::Context& ctx,
                                                        const Request& request) const {
  VELMAR_ASSIGN_OR_RETURN(std::string query, SearchQuery(request));
  httpclient::Request req;
  // FormEncode escapes the query, so spaces or "&" in it cannot break the address. The count is
  // bounded again here for direct callers: 0 asks for 5, and 50 for 10. The request's SearchDepth
  // is not sent.
  req.url = endpoint_ + "?" +
            httpclient::FormEncode(
                {{"q", query}, {"count", std::to_string(BoundedMaxResults(request.MaxResults))}});
  req.headers = {{"X-Subscription-Token", api_key_}, {"Accept", "application/json"}};
  VELMAR_ASSIGN_OR_RETURN(BraveReply reply, Exchange<BraveReply>(ctx, *client_, std::move(req)));
  std::vector<Result> results;
  // Entries without a title or address are skipped, so fewer results than the requested count may
  // come back.
  for (const BraveEntry& e : reply.Web.Results)
    AppendResult(results, e.Title, e.URL, e.Description, e.PageAge);
  return results;
}

BraveProvider NewBraveProvider(std::string_view api_key, const domain::ProxySettings& proxy,
                               const Endpoints& endpoints) {
  return BraveProvider(api_key, proxy, endpoints.Brave);
}

}  // namespace velmar::websearch

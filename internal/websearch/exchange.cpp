/*
 * Carries out one HTTP exchange for a provider and sorts its failures into the codes of error.h.
 * ExchangeJson sends, reads, checks the status and parses, in that order, and the first step that
 * fails decides the code. SearchQuery guards the input before it, and AppendResult filters the
 * entries after it.
 */
#include "internal/websearch/exchange.h"

#include "internal/base/text.h"
#include "internal/httpclient/status_kind.h"

namespace velmar::websearch {
namespace {

std::string_view StatusCode(int status) {
  if (status == 401 || status == 403) return kErrorUnauthorized;
  if (status == 429) return kErrorRateLimited;
  return kErrorUnavailable;
}

}  // namespace

std::shared_ptr<const httpclient::Client> NewSearchClient(const domain::ProxySettings& proxy) {
  return httpclient::New(proxy.HTTP, proxy.HTTPS, proxy.NoProxy, kSearchTimeout);
}

base::Result<std::string> SearchQuery(const Request& request) {
  std::string query(base::TrimSpace(request.Query));
  // A plain error without a code, so UserMessage answers it with its generic text.
  if (query.empty()) return base::Fail("搜索关键词不能为空");
  return query;
}

base::Result<JsonReply> ExchangeJson(const base::Context& ctx, const httpclient::Client& client,
                                     httpclient::Request request) {
  auto response = client.Do(ctx, std::move(request));
  if (!response) return base::Fail(NewError(kErrorUnavailable, 0, response.error()));
  const int status = response->status_code;
  // The body is read before the status is judged, so a 429 whose body cannot be read is reported
  // as "unavailable" with status 429. Close comes before the first return that follows, so each
  // path releases the body.
  auto body = response->body.ReadAll(kMaxReplyBytes);
  response->body.Close();
  if (!body) return base::Fail(NewError(kErrorUnavailable, status, body.error()));
  // The cause gets a kind from the status, and NewError prefers that to the code's kind unless it
  // is unknown.
  if (status < 200 || status > 299)
    return base::Fail(NewError(
        StatusCode(status), status,
        base::Error::New("搜索服务返回 HTTP " + std::to_string(status), httpclient::StatusKind(status))));
  auto parsed = base::ParseJson(*body);
  if (!parsed) return base::Fail(NewError(kErrorInvalidReply, status, parsed.error()));
  return JsonReply{.Status = status, .Body = std::move(*parsed)};
}

void AppendResult(std::vector<Result>& results, std::string_view title, std::string_view url,
                  std::string_view snippet, std::string_view published_at) {
  Result r{.Title = std::string(base::TrimSpace(title)),
           .URL = std::string(base::TrimSpace(url)),
           .Snippet = std::string(base::TrimSpace(snippet)),
           .PublishedAt = std::string(base::TrimSpace(published_at))};
  // A missing snippet or date is accepted; just the title and the address are required.
  if (r.Title.empty() || r.URL.empty()) return;
  results.push_back(std::move(r));
}

}  // namespace velmar::websearch

// What the two providers share: the client they send with, the query check, one exchange with a
// service (send, read at most kMaxReplyBytes, classify the status, decode the JSON body) and the
// making of results.
//
// Thread-safety: pure functions; Exchange runs in the caller's task.
#pragma once

#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "internal/base/context.h"
#include "internal/base/json.h"
#include "internal/base/result.h"
#include "internal/domain/settings.h"
#include "internal/httpclient/client.h"
#include "internal/websearch/error.h"
#include "internal/websearch/provider.h"

namespace velmar::websearch {

// A client from the proxy settings with the whole-request time-out of a search.
std::shared_ptr<const httpclient::Client> NewSearchClient(const domain::ProxySettings& proxy);

// The trimmed query; the plain error "搜索关键词不能为空" when nothing is left.
base::Result<std::string> SearchQuery(const Request& request);

struct JsonReply {
  int Status = 0;
  base::Json Body;
};

// Sends the request and parses a 2xx reply's body. Failures: "unavailable" (status 0) when the
// request fails, "unavailable" with the status when the body cannot be read, the status codes
// ("unauthorized" for 401 and 403, "rate_limited" for 429, "unavailable" otherwise, cause
// "搜索服务返回 HTTP N"), "invalid_reply" with the status for a body that does not parse.
base::Result<JsonReply> ExchangeJson(const base::Context& ctx, const httpclient::Client& client,
                                     httpclient::Request request);

// ExchangeJson, then the body decoded into a Reply record; a body of another shape is
// "invalid_reply".
template <class Reply>
base::Result<Reply> Exchange(const base::Context& ctx, const httpclient::Client& client,
                             httpclient::Request request) {
  VELMAR_ASSIGN_OR_RETURN(JsonReply reply, ExchangeJson(ctx, client, std::move(request)));
  Reply decoded;
  if (auto decoding = base::FromJson(reply.Body, decoded); !decoding)
    return base::Fail(NewError(kErrorInvalidReply, reply.Status, decoding.error()));
  return decoded;
}

// Appends a result of the trimmed fields, unless its title or address is empty after trimming.
void AppendResult(std::vector<Result>& results, std::string_view title, std::string_view url,
                  std::string_view snippet, std::string_view published_at);

}  // namespace velmar::websearch

/*
 * Runs each MCP operation over an event stream of its own. start opens the stream with a GET and
 * has readEndpoint learn the posting address; operation then sends initialize and the wanted
 * method through request, and closes the session. readEndpoint and request draw from the same
 * event reader, so the endpoint must be known before the first request, and an event passed over
 * by one wait is gone for the next.
 */
#include "internal/mcp/sse.h"

#include <utility>

#include "internal/base/text.h"
#include "internal/httpclient/status_kind.h"
#include "internal/httpclient/url.h"
#include "internal/mcp/server_exchange.h"

namespace velmar::mcp {
namespace {

bool success(const httpclient::Response& response) { return response.status_code >= 200 && response.status_code <= 299; }

// The next event of the stream; its end is a failure like any other, since a reply or the
// endpoint was still awaited.
base::Result<httpclient::Event> nextEvent(httpclient::EventReader& events) {
  // Next has three outcomes: an error, an empty optional at the end of the stream, or an event.
  // Both size errors become one, as the session gives lines and events the same limit.
  auto event = events.Next();
  if (!event && (base::Is(event.error(), httpclient::kErrLineTooLong) ||
                 base::Is(event.error(), httpclient::kErrEventTooLarge))) {
    return base::Fail(kErrMessageTooLarge);
  }
  if (!event) return base::Fail(event.error());
  if (!*event) return base::Fail("EOF");
  return std::move(**event);
}

}  // namespace

base::Result<std::unique_ptr<sseSession>> sseClient::start(const base::Context& ctx) {
  httpclient::Request request{.method = "GET", .url = server_.URL};
  request.headers = {{"Accept", "text/event-stream"}};
  VELMAR_ASSIGN_OR_RETURN(httpclient::Response stream,
                          exchangeWithServer(ctx, *http_, server_, env_, std::move(request)));
  if (!success(stream)) {
    return base::Fail(base::Error::New("mcp sse connect failed: " + refusal(stream),
                                       httpclient::StatusKind(stream.status_code)));
  }

  // The session keeps references to the client's settings, HTTP client and environment lookup, so
  // it must not outlive the client. If readEndpoint fails, the session's destructor closes the
  // stream.
  auto session = std::make_unique<sseSession>(server_, *http_, env_, std::move(stream));
  VELMAR_TRY(session->readEndpoint());
  return session;
}

base::Result<std::optional<base::Json>> sseClient::operation(const base::Context& ctx, std::string_view method,
                                                             const base::AnyJson& params) {
  VELMAR_ASSIGN_OR_RETURN(std::unique_ptr<sseSession> session, start(ctx));
  // The lambda confines the early return of a failed initialize, so the session is closed on that
  // path too.
  auto result = [&]() -> base::Result<std::optional<base::Json>> {
    VELMAR_TRY(session->request(ctx, "initialize", initializeParams(kHTTPProtocolVersion)));
    return session->request(ctx, method, params);
  }();
  session->close();
  return result;
}

// The reader is bound to the member stream_, not to the moved-from parameter; stream_ must
// therefore stay declared before events_.
sseSession::sseSession(const domain::McpServerSettings& server, const httpclient::Client& http,
                       const EnvironmentLookup& env, httpclient::Response stream)
    : server_(server),
      http_(http),
      env_(env),
      stream_(std::move(stream)),
      events_(std::make_unique<httpclient::EventReader>(stream_.body, kMaxMessageBytes, kMaxMessageBytes)) {}

base::Status sseSession::readEndpoint() {
  for (;;) {
    VELMAR_ASSIGN_OR_RETURN(httpclient::Event event, nextEvent(*events_));
    const std::string_view data = base::TrimSpace(event.data);
    if (event.type != "endpoint" || data.empty()) continue;
    VELMAR_ASSIGN_OR_RETURN(endpoint_, httpclient::ResolveReference(server_.URL, data));
    return base::Ok();
  }
}

sseSession::~sseSession() { close(); }

void sseSession::close() { stream_.body.Close(); }

base::Result<std::optional<base::Json>> sseSession::request(const base::Context& ctx, std::string_view method,
                                                            const base::AnyJson& params) {
  // In operation, initialize gets id 1 and the wanted method id 2.
  const int64_t id = next_id_++;
  VELMAR_ASSIGN_OR_RETURN(httpclient::Response response,
                          postMessage(ctx, http_, server_, env_, endpoint_, encodeRequest(id, method, params),
                                      "application/json, text/event-stream"));
  if (!success(response)) {
    return base::Fail(base::Error::New("mcp sse " + std::string(method) + " failed: " + refusal(response),
                                       httpclient::StatusKind(response.status_code)));
  }
  // A substring search, so that a value with parameters, such as "application/json;
  // charset=utf-8", counts as JSON too.
  if (response.Header("Content-Type").find("application/json") != std::string::npos) {
    return replyFromBody(method, response);
  }
  response.body.Close();
  for (;;) {
    VELMAR_ASSIGN_OR_RETURN(httpclient::Event event, nextEvent(*events_));
    if (event.data.empty()) continue;
    auto reply = parseResponse(event.data);
    // An event that does not parse is skipped like a foreign reply, whereas the stdio transport
    // fails the request on such a line.
    if (!reply || !reply->id || *reply->id != id) continue;
    return replyResult(method, std::move(*reply));
  }
}

}  // namespace velmar::mcp

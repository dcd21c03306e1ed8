/*
 * Turns one JSON-RPC message into an HTTP POST and its response into a reply or an error. An
 * operation passes through request() twice, first for "initialize" and then for the wanted method;
 * each pass encodes the message, sends it with postMessage and checks the status before the body
 * is parsed. headerPairs merges the configured headers with values looked up in the environment.
 * The client's members are const, so parallel operations share nothing that changes here.
 */
#include "internal/mcp/http.h"

#include <algorithm>
#include <cstdlib>
#include <utility>

#include "internal/base/text.h"
#include "internal/httpclient/status_kind.h"
#include "internal/mcp/server_exchange.h"

namespace velmar::mcp {
namespace {

// A refusal is read only this far; what it says is shown, not used.
constexpr size_t kMaxRefusalBody = size_t{64} << 10;

// A variable that is set and not empty.
std::optional<std::string> setVariable(const EnvironmentLookup& env, const std::string& name) {
  auto value = env(name);
  if (!value || value->empty()) return std::nullopt;
  return value;
}

}  // namespace

std::vector<std::pair<std::string, std::string>> headerPairs(const domain::McpServerSettings& server,
                                                             const EnvironmentLookup& env) {
  std::vector<std::pair<std::string, std::string>> table;
  auto put = [&](const std::string& name, std::string value) {
    // Erasing before appending puts a repeated name at the end of the table. The match is exact,
    // so "accept" and "Accept" both stay in it.
    std::erase_if(table, [&](const auto& h) { return h.first == name; });
    table.emplace_back(name, std::move(value));
  };
  for (const domain::McpEnvItem& item : server.Headers) {
    // An empty value is kept here, while the loop below drops an item whose variable is unset or
    // empty.
    if (!item.Name.empty()) put(item.Name, item.Value);
  }
  for (const domain::McpEnvItem& item : server.EnvHeaders) {
    if (item.Name.empty() || item.Value.empty()) continue;
    if (auto value = setVariable(env, item.Value)) put(item.Name, *value);
  }
  // This comes last so that the token replaces a configured "Authorization": "Basic x" with a
  // variable holding "t1" ends as "Bearer t1".
  if (!server.BearerTokenEnv.empty()) {
    if (auto token = setVariable(env, server.BearerTokenEnv)) put("Authorization", "Bearer " + *token);
  }
  return table;
}

EnvironmentLookup processEnvironment() {
  return [](const std::string& name) -> std::optional<std::string> {
    const char* value = std::getenv(name.c_str());
    return value ? std::optional<std::string>(value) : std::nullopt;
  };
}

base::Result<httpclient::Response> postMessage(const base::Context& ctx, const httpclient::Client& http,
                                               const domain::McpServerSettings& server, const EnvironmentLookup& env,
                                               const std::string& url, std::string body, std::string_view accept) {
  httpclient::Request request{.method = "POST", .url = url, .body = std::move(body)};
  request.headers = {{"Content-Type", "application/json"}, {"Accept", std::string(accept)}};
  return exchangeWithServer(ctx, http, server, env, std::move(request));
}

base::Result<std::optional<base::Json>> replyFromBody(std::string_view method, httpclient::Response& response) {
  // Asking for one byte more than the limit tells a body of exactly kMaxMessageBytes, which is
  // accepted, from a longer one.
  VELMAR_ASSIGN_OR_RETURN(std::string body, response.body.ReadAll(kMaxMessageBytes + 1));
  if (body.size() > kMaxMessageBytes) return base::Fail(kErrMessageTooLarge);
  VELMAR_ASSIGN_OR_RETURN(rpcResponse reply, parseResponse(body));
  return replyResult(method, std::move(reply));
}

std::string refusal(httpclient::Response& response) {
  // A body that cannot be read counts as empty, so the caller still learns the status.
  auto body = response.body.ReadAll(kMaxRefusalBody);
  return response.status + " " + std::string(base::TrimSpace(body ? *body : std::string()));
}

base::Result<std::optional<base::Json>> httpClient::request(const base::Context& ctx, std::string_view method,
                                                            const base::AnyJson& params) {
  VELMAR_ASSIGN_OR_RETURN(httpclient::Response response,
                          postMessage(ctx, *http_, server_, env_, server_.URL, encodeRequest(1, method, params),
                                      "application/json"));
  if (response.status_code < 200 || response.status_code > 299) {
    return base::Fail(base::Error::New("mcp http " + std::string(method) + " failed: " + refusal(response),
                                       httpclient::StatusKind(response.status_code)));
  }
  return replyFromBody(method, response);
}

base::Result<std::optional<base::Json>> httpClient::operation(const base::Context& ctx, std::string_view method,
                                                              const base::AnyJson& params) {
  // Only the success of "initialize" matters: its result is dropped, and its error ends the
  // operation before the method is sent.
  VELMAR_TRY(request(ctx, "initialize", initializeParams(kHTTPProtocolVersion)));
  return request(ctx, method, params);
}

}  // namespace velmar::mcp

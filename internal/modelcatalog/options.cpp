/*
 * Fetches a provider's model list over HTTP and turns it into options. The base URL is normalised
 * first, and the kind detected from its host then decides both the request and the fields read
 * from the answer, so the same kind must reach BuildFetchRequest and ParseOptions. Transport,
 * status and decoding failures return early as errors. Parsing is lenient: elements it cannot use
 * are skipped.
 */
#include "internal/modelcatalog/options.h"

#include "internal/base/json.h"
#include "internal/base/text.h"
#include "internal/httpclient/status_kind.h"
#include "internal/httpclient/url.h"
#include "internal/modelcatalog/base_url.h"
#include "internal/modelcatalog/reasoning_effort.h"

namespace velmar::modelcatalog {
namespace {

// 32 MiB (33,554,432 bytes), the limit handed to ReadAll for an answer.
constexpr size_t kMaxAnswerBytes = size_t{32} << 20;

// A missing key, a value that is not a string and a blank string all give "", so callers need a
// single emptiness check.
std::string TrimmedText(const base::AnyJson& obj, const char* key) {
  auto it = obj.find(key);
  if (it == obj.end() || !it->is_string()) return "";
  return std::string(base::TrimSpace(it->get_ref<const std::string&>()));
}

}  // namespace

httpclient::Request BuildFetchRequest(std::string_view kind, std::string_view base_url,
                                      std::string_view api_key) {
  std::string base(base_url);
  while (!base.empty() && base.back() == '/') base.pop_back();
  httpclient::Request req;
  req.method = "GET";
  if (kind == kKindAnthropic) {
    req.url = base + "/v1/models";
    req.headers = {{"x-api-key", std::string(api_key)}, {"anthropic-version", "2023-06-01"}};
  } else if (kind == kKindOllama) {
    if (base.ends_with("/v1")) base.resize(base.size() - 3);
    req.url = base + "/api/tags";
    if (!api_key.empty() && api_key != "ollama")
      req.headers = {{"Authorization", "Bearer " + std::string(api_key)}};
  } else {
    req.url = base + "/models";
    if (!api_key.empty()) req.headers = {{"Authorization", "Bearer " + std::string(api_key)}};
  }
  return req;
}

std::vector<Option> ParseOptions(std::string_view provider_name, std::string_view kind,
                                 const base::AnyJson& answer) {
  std::vector<Option> out;
  const bool ollama = kind == kKindOllama;
  if (!answer.is_object()) return out;
  auto list = answer.find(ollama ? "models" : "data");
  if (list == answer.end() || !list->is_array()) return out;
  const std::string provider(provider_name);
  for (const base::AnyJson& item : *list) {
    if (!item.is_object()) continue;
    const std::string id = TrimmedText(item, ollama ? "name" : "id");
    if (id.empty()) continue;
    std::string display = TrimmedText(item, "display_name");
    if (display.empty()) display = id;
    // Avoids a doubled prefix: for provider "openai", "o3" is judged as "openai/o3", and
    // "openai/o3" stays as it is. The option itself keeps the ID unqualified.
    const std::string qualified =
        provider.empty() || id.starts_with(provider + "/") ? id : provider + "/" + id;
    out.push_back(Option{.ID = id,
                         .DisplayName = std::move(display),
                         .ProviderName = provider,
                         .ModelID = id,
                         .SupportsReasoningEffort = SupportsReasoningEffort(qualified)});
  }
  return out;
}

base::Result<std::vector<Option>> FetchOptions(const base::Context& ctx,
                                               std::shared_ptr<const httpclient::Client> client,
                                               std::string_view provider_name, std::string_view base_url,
                                               std::string_view api_key) {
  const std::string base = NormalizeBaseURL(base_url);
  if (base.empty()) return base::Fail("base_url is required");
  const std::string_view kind = DetectProviderType(base);
  httpclient::Request req = BuildFetchRequest(kind, base, api_key);
  // An address that does not parse is reported with the parser's own error, before a client is
  // involved and without the "fetch models from" prefix.
  if (auto parsed = httpclient::ParseURL(req.url); !parsed) return base::Fail(parsed.error());
  // Copied because req is moved into Do, and the error message below still needs the address.
  const std::string url = req.url;
  if (!client) client = httpclient::DefaultClient();
  auto resp = client->Do(ctx, std::move(req));
  if (!resp) return base::Fail(base::Error::Wrap("fetch models from " + url + " failed", resp.error()));
  if (resp->status_code < 200 || resp->status_code > 299) {
    resp->body.Close();
    return base::Fail(
        base::Error::New("fetch models failed: " + resp->status, httpclient::StatusKind(resp->status_code)));
  }
  auto body = resp->body.ReadAll(kMaxAnswerBytes);
  resp->body.Close();
  if (!body) return base::Fail(body.error());
  auto answer = base::ParseJson(*body);
  if (!answer) return base::Fail(answer.error());
  // Valid JSON of another type needs its own error, since ParseOptions would turn it into an empty
  // list that looks like a provider without models.
  if (!answer->is_object()) {
    return base::Fail("json: cannot unmarshal " + std::string(answer->type_name()) + " into object");
  }
  return ParseOptions(provider_name, kind, base::ToAnyJson(*answer));
}

}  // namespace velmar::modelcatalog

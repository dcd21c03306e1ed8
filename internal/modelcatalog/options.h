// The models a provider endpoint offers, for the settings screen's "fetch models" button.
//
// FetchOptions normalises the base URL (base_url.h), asks the endpoint in the way its kind
// understands (BuildFetchRequest), and turns the answer into options (ParseOptions). It holds no
// settings and no keys: the caller passes the HTTP client (with its proxy rule and time-out), the
// base URL and the key, which is sent only to that endpoint.
//
// Errors: "base_url is required"; "fetch models from %s failed: %w" (the request URL and the
// transport error, which it wraps); "fetch models failed: %s" (the status line, body unread); a
// body that is not one JSON object gives the decoder's error. An answer whose model list is missing
// or of the wrong shape is no error: it gives no options.
//
// Thread-safety: free of shared state.
#pragma once

#include <memory>
#include <string>
#include <string_view>
#include <tuple>
#include <vector>

#include "internal/base/context.h"
#include "internal/base/json_fields.h"
#include "internal/base/json_fwd.h"
#include "internal/base/result.h"
#include "internal/httpclient/client.h"

namespace velmar::modelcatalog {

// One model choice.
struct Option {
  std::string ID;  // the bare model ID here; "provider/model" in the configured model lists
  std::string DisplayName;
  std::string ProviderName;
  std::string ModelID;
  bool SupportsReasoningEffort = false;

  bool operator==(const Option&) const = default;
};

constexpr auto JsonFields(std::type_identity<Option>) {
  using base::JsonField;
  using enum base::Omit;
  return std::tuple{JsonField("id", &Option::ID), JsonField("display_name", &Option::DisplayName),
                    JsonField("providerName", &Option::ProviderName, kEmpty),
                    JsonField("modelId", &Option::ModelID, kEmpty),
                    JsonField("supportsReasoningEffort", &Option::SupportsReasoningEffort)};
}

// The GET that lists a provider's models, for an already normalised base URL:
//   anthropic:      BASE/v1/models with "x-api-key" (sent even when empty) and "anthropic-version";
//   ollama:         BASE without one trailing "/v1" + "/api/tags", with "Authorization: Bearer KEY"
//                   unless the key is empty or exactly "ollama";
//   openai_compat:  BASE/models, with "Authorization: Bearer KEY" when the key is not empty.
// The key is used as given (not trimmed).
httpclient::Request BuildFetchRequest(std::string_view kind, std::string_view base_url,
                                      std::string_view api_key);

// Options from a decoded answer: the "data" list ("models" for ollama); each object element with a
// non-blank "id" ("name" for ollama), trimmed; the display name is the trimmed "display_name" or
// the ID; SupportsReasoningEffort judges "provider/ID" (the ID alone when it already starts with
// the provider and "/", or when the provider is empty). Duplicates are kept.
std::vector<Option> ParseOptions(std::string_view provider_name, std::string_view kind,
                                 const base::AnyJson& answer);

// A null client means the default client.
base::Result<std::vector<Option>> FetchOptions(const base::Context& ctx,
                                               std::shared_ptr<const httpclient::Client> client,
                                               std::string_view provider_name, std::string_view base_url,
                                               std::string_view api_key);

}  // namespace velmar::modelcatalog

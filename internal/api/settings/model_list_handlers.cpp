// The model choices of the settings screen: GET /api/settings/models lists what the settings
// name, POST /api/settings/models/fetch asks a provider being configured which models it offers
// (nothing is stored by either).
#include <chrono>

#include "internal/api/json_response.h"
#include "internal/api/read_json.h"
#include "internal/api/settings/model_options.h"
#include "internal/api/settings/model_settings.h"
#include "internal/api/settings/routes.h"
#include "internal/base/text.h"
#include "internal/httpclient/client.h"
#include "internal/store/settings_store.h"

namespace velmar::api::settings {
namespace {

// A provider that does not answer within this long fails the fetch.
constexpr std::chrono::seconds kFetchModelsTimeout{15};

struct FetchModelsRequest {
  std::string ProviderName;
  std::string BaseURL;
  std::string APIKey;
};

constexpr auto JsonFields(std::type_identity<FetchModelsRequest>) {
  using base::JsonField;
  return std::tuple{JsonField("provider_name", &FetchModelsRequest::ProviderName),
                    JsonField("base_url", &FetchModelsRequest::BaseURL),
                    JsonField("api_key", &FetchModelsRequest::APIKey)};
}

struct ModelOptionsPayload {
  std::vector<modelcatalog::Option> Models;
};

constexpr auto JsonFields(std::type_identity<ModelOptionsPayload>) {
  return std::tuple{base::JsonField("models", &ModelOptionsPayload::Models)};
}

// The key stored for the provider (names compared trimmed): its entry's, else the section's own
// when the section's provider is that one.
std::string storedProviderKey(const domain::ModelSettings& settings, std::string_view provider) {
  std::string_view name = base::TrimSpace(provider);
  for (const domain::ProviderSettings& entry : settings.Providers) {
    if (base::TrimSpace(entry.Name) != name) continue;
    if (!entry.APIKey.empty()) return entry.APIKey;
    break;
  }
  return base::TrimSpace(settings.ProviderName) == name ? settings.APIKey : "";
}

}  // namespace

void SettingsRoutes::handleListModels(httpserver::Request& r, httpserver::ResponseWriter& w) {
  auto settings = settings_->GetSettings(r.Context());
  if (!settings) return writeError(w, settings.error());
  const domain::ModelSettings& model = settings->Model;
  std::vector<modelcatalog::Option> options;
  if (!model.DefaultModel.empty()) options = appendModelOption(model.ProviderName, std::move(options), model.DefaultModel);
  for (const domain::ProviderSettings& provider : model.Providers) {
    for (const std::string& id : provider.Models) options = appendModelOption(provider.Name, std::move(options), id);
  }
  writeJSON(w, 200, ModelOptionsPayload{std::move(options)});
}

void SettingsRoutes::handleFetchModels(httpserver::Request& r, httpserver::ResponseWriter& w) {
  FetchModelsRequest req;
  if (base::Status read = readJSON(r, req); !read) return writeError(w, read.error());
  auto settings = settings_->GetSettings(r.Context());
  if (!settings) return writeError(w, settings.error());

  const std::string provider =
      base::TrimSpace(req.ProviderName).empty() ? std::string(kCustomProviderName) : req.ProviderName;
  const std::string key = !req.APIKey.empty() ? req.APIKey : storedProviderKey(settings->Model, provider);
  const domain::ProxySettings& proxy = settings->Proxy;
  auto client = httpclient::New(proxy.HTTP, proxy.HTTPS, proxy.NoProxy, kFetchModelsTimeout);
  auto [ctx, cancel] = base::WithTimeout(r.Context(), kFetchModelsTimeout, *clock_);
  auto options = modelcatalog::FetchOptions(ctx, std::move(client), provider, req.BaseURL, key);
  cancel();
  // Whatever the provider being set up answered, or failed to, its settings are what the caller must fix.
  if (!options)
    return writeError(w, base::Error::WithKind(base::ErrorKind::kInvalidArgument, options.error()));
  writeJSON(w, 200, ModelOptionsPayload{std::move(*options)});
}

}  // namespace velmar::api::settings

// The network settings: the outbound proxy (GET and PUT /api/settings/proxy) and web search (GET
// and PUT /api/settings/web-search, a probe search with POST .../test, and POST .../reveal, which
// hands a stored search key to this machine's own application and to nobody else).
#include <map>

#include "internal/api/error_status.h"
#include "internal/api/json_response.h"
#include "internal/api/payload_object.h"
#include "internal/api/read_json.h"
#include "internal/api/settings/local_settings_origin.h"
#include "internal/api/settings/routes.h"
#include "internal/api/settings/settings_values.h"
#include "internal/base/text.h"
#include "internal/store/settings_store.h"
#include "internal/websearch/error.h"
#include "internal/websearch/provider.h"

namespace velmar::api::settings {
namespace {

// Both addresses and the NoProxy list are raw input here; handleSaveProxySettings trims and cleans
// them before they reach the stored settings.
struct SaveProxySettingsRequest {
  std::string HTTP, HTTPS;
  std::vector<std::string> NoProxy;
};

// Pairs each JSON member name with the field it fills. The std::type_identity argument carries
// only the type, so the pairs can be had without a request object, and argument-dependent lookup
// can find this overload through the request type's namespace.
constexpr auto JsonFields(std::type_identity<SaveProxySettingsRequest>) {
  using base::JsonField;
  using R = SaveProxySettingsRequest;
  return std::tuple{JsonField("http", &R::HTTP), JsonField("https", &R::HTTPS), JsonField("no_proxy", &R::NoProxy)};
}

// One entry under "providers" in a save. A blank apiKey means the stored key stays, so a screen
// that was only told whether a key exists can save without sending one.
struct WebSearchProviderSettingsRequest {
  std::string APIKey, SearchDepth;
};

constexpr auto JsonFields(std::type_identity<WebSearchProviderSettingsRequest>) {
  using base::JsonField;
  using R = WebSearchProviderSettingsRequest;
  return std::tuple{JsonField("apiKey", &R::APIKey), JsonField("searchDepth", &R::SearchDepth)};
}

// Providers is keyed by service name. applyWebSearchSave looks up just the two supported names,
// matched exactly, so entries under other names are ignored.
struct SaveWebSearchSettingsRequest {
  std::string Provider;
  int64_t MaxResults = 0;
  std::map<std::string, WebSearchProviderSettingsRequest> Providers;
};

constexpr auto JsonFields(std::type_identity<SaveWebSearchSettingsRequest>) {
  using base::JsonField;
  using R = SaveWebSearchSettingsRequest;
  return std::tuple{JsonField("provider", &R::Provider), JsonField("maxResults", &R::MaxResults),
                    JsonField("providers", &R::Providers)};
}

// A blank field stands for the stored value, so saved settings and unsaved edits go through the
// same test.
struct TestWebSearchSettingsRequest {
  std::string Provider, APIKey, SearchDepth;
};

constexpr auto JsonFields(std::type_identity<TestWebSearchSettingsRequest>) {
  using base::JsonField;
  using R = TestWebSearchSettingsRequest;
  return std::tuple{JsonField("provider", &R::Provider), JsonField("apiKey", &R::APIKey),
                    JsonField("searchDepth", &R::SearchDepth)};
}

struct RevealWebSearchAPIKeyRequest {
  std::string Provider;
};

constexpr auto JsonFields(std::type_identity<RevealWebSearchAPIKeyRequest>) {
  return std::tuple{base::JsonField("provider", &RevealWebSearchAPIKeyRequest::Provider)};
}

// The query is fixed because the test asks whether the service answers, not what it finds; the
// reply gives only the number of hits.
constexpr std::string_view kProbeQuery = "OpenAI";

// Compares exactly, so the handlers pass a name that LowerTrimmed has already trimmed and
// lowercased.
bool supportedService(std::string_view service) {
  return service == domain::kWebSearchTavily || service == domain::kWebSearchBrave;
}

base::Error unsupportedService() {
  return base::Error::New("暂不支持该搜索服务", base::ErrorKind::kInvalidArgument);
}

// Returns a copy, and an empty entry for a service with nothing stored, so callers can read or
// edit the result without a missing case and without touching settings.
domain::WebSearchProviderSettings storedEntry(const domain::WebSearchSettings& settings, std::string_view name) {
  auto it = settings.Providers.find(std::string(name));
  return it != settings.Providers.end() ? it->second : domain::WebSearchProviderSettings{};
}

// Builds the reply of both the read and the save. Stored keys are reduced to a flag, and both
// services are listed even when neither has an entry. Only Tavily reports a search depth, the same
// service for which applyWebSearchSave takes one.
base::Json webSearchSettingsPayload(const domain::WebSearchSettings& settings) {
  auto configured = [&](std::string_view name) {
    const domain::WebSearchProviderSettings entry = storedEntry(settings, name);
    // Either the entry's flag or a non-blank key is enough. A key of "  " trims to nothing and
    // does not count by itself.
    return entry.APIKeyConfigured || !base::TrimSpace(entry.APIKey).empty();
  };
  base::Json providers = objectJson(
      {{std::string(domain::kWebSearchTavily),
        objectJson({{"apiKeyConfigured", configured(domain::kWebSearchTavily)},
                    {"searchDepth", storedEntry(settings, domain::kWebSearchTavily).SearchDepth}})},
       {std::string(domain::kWebSearchBrave), objectJson({{"apiKeyConfigured", configured(domain::kWebSearchBrave)}})}});
  return objectJson(
      {{"provider", settings.Provider}, {"maxResults", settings.MaxResults}, {"providers", std::move(providers)}});
}

// The section after a save: exactly the two services, each keeping its stored key unless a key is
// posted, Tavily taking the posted depth.
domain::WebSearchSettings applyWebSearchSave(const domain::WebSearchSettings& stored, std::string service,
                                             const SaveWebSearchSettingsRequest& req) {
  // Starts without provider entries, so a stored entry under a name outside the loop below is
  // dropped by the save.
  domain::WebSearchSettings next{.Provider = std::move(service), .MaxResults = req.MaxResults};
  for (std::string_view name : {domain::kWebSearchTavily, domain::kWebSearchBrave}) {
    // Starting from the stored entry keeps what the post leaves out: when only Tavily is posted,
    // Brave's entry passes into next unchanged.
    domain::WebSearchProviderSettings entry = storedEntry(stored, name);
    if (auto posted = req.Providers.find(std::string(name)); posted != req.Providers.end()) {
      // A key of " abc " is stored as "abc", and one of "  " counts as not posted. The view points
      // into req, which outlives the loop.
      std::string_view key = base::TrimSpace(posted->second.APIKey);
      if (!key.empty()) entry.APIKey = std::string(key);
      // Unlike the key, the depth is assigned even when blank, so a posted Tavily entry replaces
      // the stored depth in any case.
      if (name == domain::kWebSearchTavily) entry.SearchDepth = base::LowerTrimmed(posted->second.SearchDepth);
    }
    next.Providers[std::string(name)] = std::move(entry);
  }
  return next;
}

}  // namespace

void SettingsRoutes::handleGetProxySettings(httpserver::Request& r, httpserver::ResponseWriter& w) {
  auto settings = settings_->GetSettings(r.Context());
  if (!settings) return writeError(w, settings.error());
  writeSettingsSection(w, base::ToJson(settings->Proxy));
}

void SettingsRoutes::handleSaveProxySettings(httpserver::Request& r, httpserver::ResponseWriter& w) {
  SaveProxySettingsRequest req;
  if (base::Status read = readJSON(r, req); !read) return writeError(w, read.error());
  // Built before the update, so the callback only puts a finished value in place. The section is
  // replaced whole: a blank address overwrites the stored one.
  const domain::ProxySettings next{.HTTP = std::string(base::TrimSpace(req.HTTP)),
                                   .HTTPS = std::string(base::TrimSpace(req.HTTPS)),
                                   .NoProxy = cleanStringList(req.NoProxy)};
  auto saved =
      settings_->UpdateSettings(r.Context(), [&](domain::Settings current) -> base::Result<domain::Settings> {
        // Changes one section of the settings the store hands over, leaving the others as they are
        // at that moment. next is copied, so running the callback again would give the same
        // result.
        current.Proxy = next;
        return current;
      });
  if (!saved) return writeError(w, saved.error());
  writeSettingsSection(w, base::ToJson(saved->Proxy));
}

void SettingsRoutes::handleGetWebSearchSettings(httpserver::Request& r, httpserver::ResponseWriter& w) {
  auto settings = settings_->GetSettings(r.Context());
  if (!settings) return writeError(w, settings.error());
  writeSettingsSection(w, webSearchSettingsPayload(settings->WebSearch));
}

void SettingsRoutes::handleSaveWebSearchSettings(httpserver::Request& r, httpserver::ResponseWriter& w) {
  SaveWebSearchSettingsRequest req;
  if (base::Status read = readJSON(r, req); !read) return writeError(w, read.error());
  std::string service = base::LowerTrimmed(req.Provider);
  // A save without a provider falls back to the default service, while the test falls back to the
  // stored one. The support check follows on the final name and comes before the update, so an
  // unknown service changes nothing.
  if (service.empty()) service = domain::DefaultSettings().WebSearch.Provider;
  if (!supportedService(service)) return writeError(w, unsupportedService());
  auto saved =
      settings_->UpdateSettings(r.Context(), [&](domain::Settings current) -> base::Result<domain::Settings> {
        // Merging inside the callback takes the keys to keep from the settings being updated, not
        // from an earlier read.
        current.WebSearch = applyWebSearchSave(current.WebSearch, service, req);
        return current;
      });
  if (!saved) return writeError(w, saved.error());
  writeSettingsSection(w, webSearchSettingsPayload(saved->WebSearch));
}

// Runs one search with the stored settings overlaid by what the request fills in, and saves
// nothing, so a key can be tried before it is stored. A provider that cannot be built answers as
// an invalid argument, a search that fails as a bad gateway.
void SettingsRoutes::handleTestWebSearchSettings(httpserver::Request& r, httpserver::ResponseWriter& w) {
  TestWebSearchSettingsRequest req;
  if (base::Status read = readJSON(r, req); !read) return writeError(w, read.error());
  auto settings = settings_->GetSettings(r.Context());
  if (!settings) return writeError(w, settings.error());
  const domain::WebSearchSettings& stored = settings->WebSearch;
  std::string service = base::LowerTrimmed(req.Provider);
  if (service.empty()) service = stored.Provider;
  if (!supportedService(service)) return writeError(w, unsupportedService());

  domain::WebSearchProviderSettings entry = storedEntry(stored, service);
  // entry is a copy, so a typed key serves this probe only.
  if (std::string_view key = base::TrimSpace(req.APIKey); !key.empty()) entry.APIKey = std::string(key);
  // A blank depth keeps the stored one here, unlike in a save.
  if (std::string depth = base::LowerTrimmed(req.SearchDepth); !depth.empty()) entry.SearchDepth = std::move(depth);
  // Holds the tested service alone, so the other service's key is not passed to the provider.
  const domain::WebSearchSettings probe{.Provider = service, .MaxResults = stored.MaxResults, .Providers = {{service, entry}}};
  auto provider = websearch::NewProvider(probe, settings->Proxy);
  if (!provider) {
    return writeError(
        w, base::Error::New(websearch::UserMessage(provider.error()), base::ErrorKind::kInvalidArgument));
  }
  // One hit is enough to show that the service answers, so the stored limit is not used for the
  // query.
  auto results = (*provider)->Search(
      r.Context(), {.Query = std::string(kProbeQuery), .MaxResults = 1, .SearchDepth = entry.SearchDepth});
  // The service being tested is what failed, in the chairman's words, whatever the failure's kind.
  if (!results)
    return writeError(w, kStatusBadGateway, base::Error::New(websearch::UserMessage(results.error())));
  // Finding nothing is still a success: the reply is then ok with a resultCount of 0.
  writeJSONText(w, 200, base::EncodeJson(objectJson({{"ok", true}, {"resultCount", results->size()}})));
}

void SettingsRoutes::handleRevealWebSearchAPIKey(httpserver::Request& r, httpserver::ResponseWriter& w) {
  // Comes before the body is read and the settings are loaded, so a refused request gets the same
  // answer whatever provider it names.
  if (!localSettingsRequest(r)) {
    return writeError(w,
                      base::Error::New("只能在本机应用中查看搜索密钥", base::ErrorKind::kPermissionDenied));
  }
  RevealWebSearchAPIKeyRequest req;
  if (base::Status read = readJSON(r, req); !read) return writeError(w, read.error());
  // There is no fallback to the stored or default service here; the name is checked as posted.
  const std::string service = base::LowerTrimmed(req.Provider);
  if (!supportedService(service)) return writeError(w, unsupportedService());
  auto settings = settings_->GetSettings(r.Context());
  if (!settings) return writeError(w, settings.error());
  // The one reply in these handlers that carries a key itself. A service with nothing stored
  // answers 200 with an empty apiKey, by way of storedEntry's empty entry.
  writeJSONText(w, 200, base::EncodeJson(objectJson({{"apiKey", storedEntry(settings->WebSearch, service).APIKey}})));
}

}  // namespace velmar::api::settings

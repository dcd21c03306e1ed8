// The model section of the settings as the settings screen reads and edits it: the payload that
// never carries a key, the rules by which one save changes the provider list, and the removal of a
// provider. The handlers (model_handlers.cpp) add the ChatGPT-account check and the store.
//
// A save edits one provider (blank name: "custom"), possibly renaming it (previous name), may
// replace the whole provider list with the posted one, and makes the provider named by the default
// model the one enabled provider, whose address, key and model become the section's top-level
// fields. A blank key never removes a stored key: it is carried over from the stored provider of
// the previous name, else of the same name.
//
// Thread-safety: pure functions.
#pragma once

#include <map>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "internal/base/json_fields.h"
#include "internal/base/json_fwd.h"
#include "internal/base/result.h"
#include "internal/domain/settings.h"

namespace velmar::api::settings {

// The provider of the ChatGPT account, its auth type, and the provider a blank name edits.
inline constexpr std::string_view kOpenAICodexProviderName = "openai-codex";
inline constexpr std::string_view kCustomProviderName = "custom";

// The body of PUT /api/settings/model: snake_case at the top, the stored camelCase provider records
// inside "providers". An absent or null optional was not given.
struct SaveModelSettingsRequest {
  std::string ProviderName;
  std::string PreviousProviderName;
  std::string BaseURL;
  std::string APIKey;
  std::string Model;
  std::optional<std::string> DefaultModel;
  std::string DefaultReasoningEffort;
  std::vector<std::string> Models;
  std::optional<std::vector<domain::ProviderSettings>> Providers;
  std::optional<double> Temperature;
  std::optional<int64_t> MaxOutputTokens;
};

constexpr auto JsonFields(std::type_identity<SaveModelSettingsRequest>) {
  using base::JsonField;
  using R = SaveModelSettingsRequest;
  return std::tuple{JsonField("provider_name", &R::ProviderName),
                    JsonField("previous_provider_name", &R::PreviousProviderName),
                    JsonField("base_url", &R::BaseURL),
                    JsonField("api_key", &R::APIKey),
                    JsonField("model", &R::Model),
                    JsonField("default_model", &R::DefaultModel),
                    JsonField("default_reasoning_effort", &R::DefaultReasoningEffort),
                    JsonField("models", &R::Models),
                    JsonField("providers", &R::Providers),
                    JsonField("temperature", &R::Temperature),
                    JsonField("max_output_tokens", &R::MaxOutputTokens)};
}

// The edited provider as a save names it: trimmed, "custom" for a blank name, the base address in
// its canonical form, the chosen model appended to the model list when missing.
struct ModelSave {
  std::string Name;
  std::string Previous;
  std::string BaseURL;
  std::string APIKey;
  std::string Model;
  std::vector<std::string> Models;
  std::optional<std::string> DefaultModel;  // trimmed; a blank given value still counts as given
};
ModelSave normalizeModelSave(const SaveModelSettingsRequest& req);

// {"settings": ...}'s value for GET /api/settings/model: every "apiKey" empty, "apiKeyConfigured"
// telling whether one is stored.
base::Json modelSettingsPayload(const domain::ModelSettings& settings);

// "provider/model" trimmed and split at the first "/", each part trimmed; without "/" two empty
// parts.
std::pair<std::string, std::string> splitDefaultModel(std::string_view default_model);

// One entry per id of the provider's cleaned model list: "multimodal" where its map says exactly
// that, else "text".
std::map<std::string, domain::ModelType> effectiveProviderModelTypes(const domain::ProviderSettings& provider);

// A posted provider list cleaned for storing: blank and repeated names dropped (the first wins),
// canonical addresses, "openai-codex" forced onto the account (codex_base_url, no key), model
// types reduced to listed ids, and a blank key replaced by the stored key of the same name.
std::vector<domain::ProviderSettings> cleanProviderSettings(const std::vector<domain::ProviderSettings>& posted,
                                                            const std::vector<domain::ProviderSettings>& stored,
                                                            std::string_view codex_base_url);

// The list with record in place of the first entry named name or previous (later ones dropped),
// or appended; a record without key or models borrows them from that entry; an enabled record
// disables the other entries.
std::vector<domain::ProviderSettings> mergeProvider(std::vector<domain::ProviderSettings> list,
                                                    std::string_view previous, std::string_view name,
                                                    domain::ProviderSettings record);

// Enables exactly the provider the default model names and copies its address, key and model to
// the top-level fields; a default naming no listed provider disables every provider.
void applyDefaultModelSelection(domain::ModelSettings& settings);

// Whether a save touches a Codex model of the ChatGPT account: the edited provider is
// "openai-codex" with a model, the default model names it, or the posted list holds it enabled
// with models.
bool requestUsesOpenAICodex(const ModelSave& save, const SaveModelSettingsRequest& req);

// Every Codex model id the save names (the edited provider's, the default's, the posted
// "openai-codex" entries'), in that order, must be in allowed; the first that is not fails with
// "Codex 模型 ID 不在当前账号的可用目录中" (kInvalidArgument). Blank ids are skipped.
base::Status validateOpenAICodexModels(const ModelSave& save, const SaveModelSettingsRequest& req,
                                       const std::set<std::string, std::less<>>& allowed);

// The model section after one save (the change a save makes under the settings lock).
domain::ModelSettings applyModelSave(domain::ModelSettings current, const SaveModelSettingsRequest& req,
                                     std::string_view codex_base_url);

// The model section without the provider name; the first remaining provider becomes current when
// the removed one was. Errors: "at least one provider is required" (kInvalidArgument) and
// "provider %q not found" (kNotFound).
base::Result<domain::ModelSettings> deleteModelProvider(domain::ModelSettings current, std::string_view name);

}  // namespace velmar::api::settings

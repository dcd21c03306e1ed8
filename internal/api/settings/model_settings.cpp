/*
 * Turns model settings into the payload for the screen, and posted changes into the settings to
 * store. A save goes through applyModelSave: the request is normalized, the provider list is
 * cleaned, the saved provider is merged into it, and the default model then decides which entry is
 * current. The top-level provider, address, key and model mirror that current entry, so changes to
 * the list must keep them in step. Stored keys do not leave through the payload, which is why a
 * blank posted key is read as "unchanged" and looked up again.
 */
#include "internal/api/settings/model_settings.h"

#include <algorithm>
#include <utility>

#include "internal/api/payload_object.h"
#include "internal/api/settings/settings_values.h"
#include "internal/base/json.h"
#include "internal/base/text.h"
#include "internal/modelcatalog/base_url.h"

namespace velmar::api::settings {
namespace {

using domain::ProviderSettings;

std::string trimmed(std::string_view text) { return std::string(base::TrimSpace(text)); }

bool contains(const std::vector<std::string>& list, std::string_view item) {
  return std::find(list.begin(), list.end(), item) != list.end();
}

// The first entry named name, or nullptr; const when the list is.
template <class List>
auto findProvider(List& list, std::string_view name) -> decltype(&*list.begin()) {
  auto it = std::find_if(list.begin(), list.end(), [&](const ProviderSettings& p) { return p.Name == name; });
  return it == list.end() ? nullptr : &*it;
}

// An unknown name and an entry without a key both give an empty string; callers treat the two
// alike.
std::string storedKey(const std::vector<ProviderSettings>& list, std::string_view name) {
  const ProviderSettings* found = findProvider(list, name);
  return found != nullptr ? found->APIKey : "";
}

// The guard on previous matters: an empty previous name means "no rename" and must not match an
// entry whose name is empty.
bool namedEither(const ProviderSettings& p, std::string_view previous, std::string_view name) {
  return p.Name == name || (!previous.empty() && p.Name == previous);
}

// The key itself is replaced by an empty string, and apiKeyConfigured tells the screen whether one
// exists. Either the stored flag or a stored key is enough to set it.
base::Json providerPayload(const ProviderSettings& provider) {
  base::Json types = base::Json::object();
  for (const auto& [id, type] : effectiveProviderModelTypes(provider)) types[id] = type;
  return objectJson({{"name", provider.Name},
                     {"authType", provider.AuthType},
                     {"baseUrl", provider.BaseURL},
                     {"apiKey", ""},
                     {"models", cleanStringList(provider.Models)},
                     {"modelTypes", std::move(types)},
                     {"apiKeyConfigured", provider.APIKeyConfigured || !provider.APIKey.empty()},
                     {"enabled", provider.Enabled}});
}

// The single-provider form (a name and top-level fields, no list) as a list of one.
ProviderSettings providerFromTopLevel(const domain::ModelSettings& settings) {
  // Models stay empty here; modelSettingsPayload adds the top-level model to the entry it makes.
  return {.Name = settings.ProviderName,
          .BaseURL = settings.BaseURL,
          .APIKey = settings.APIKey,
          .APIKeyConfigured = !settings.APIKey.empty(),
          .Enabled = true};
}

}  // namespace

ModelSave normalizeModelSave(const SaveModelSettingsRequest& req) {
  ModelSave save;
  save.Name = trimmed(req.ProviderName);
  if (save.Name.empty()) save.Name = kCustomProviderName;
  save.Previous = trimmed(req.PreviousProviderName);
  save.BaseURL = modelcatalog::NormalizeBaseURL(req.BaseURL);
  save.APIKey = trimmed(req.APIKey);
  save.Model = trimmed(req.Model);
  save.Models = cleanStringList(req.Models);
  // The chosen model has to be in the provider's own list: model "b" with the list ["a"] gives
  // ["a", "b"].
  if (!save.Model.empty() && !contains(save.Models, save.Model)) save.Models.push_back(save.Model);
  // An absent default stays unset, while a blank one becomes an empty string. applyModelSave
  // treats both as no choice.
  if (req.DefaultModel) save.DefaultModel = trimmed(*req.DefaultModel);
  return save;
}

base::Json modelSettingsPayload(const domain::ModelSettings& stored) {
  // Settings with neither a provider name nor a list are shown as the program's defaults; nothing
  // is stored by this.
  const domain::ModelSettings settings =
      stored.ProviderName.empty() && stored.Providers.empty() ? domain::DefaultSettings().Model : stored;
  base::Json providers = base::Json::array();
  // Settings in the single-provider form are shown as a list of one, so the screen can read
  // providers in both cases.
  if (settings.Providers.empty() && !settings.ProviderName.empty()) {
    ProviderSettings made = providerFromTopLevel(settings);
    made.Models = cleanStringList({settings.Model});
    providers.push_back(providerPayload(made));
  }
  for (const ProviderSettings& provider : settings.Providers) providers.push_back(providerPayload(provider));
  return objectJson({{"providerName", settings.ProviderName},
                     {"baseUrl", settings.BaseURL},
                     {"model", settings.Model},
                     {"defaultModel", settings.DefaultModel},
                     {"defaultReasoningEffort", settings.DefaultReasoningEffort},
                     {"apiKey", ""},
                     {"apiKeyConfigured", !settings.APIKey.empty()},
                     {"temperature", settings.Temperature},
                     {"maxOutputTokens", settings.MaxOutputTokens},
                     {"providers", std::move(providers)}});
}

std::pair<std::string, std::string> splitDefaultModel(std::string_view default_model) {
  std::string_view text = base::TrimSpace(default_model);
  // The first slash divides the text, so a model ID may contain more of them: "acme/x/chat" gives
  // "acme" and "x/chat". Without a slash both parts are empty, and "acme/" gives an empty model,
  // so callers must check both.
  const size_t slash = text.find('/');
  if (slash == std::string_view::npos) return {};
  return {trimmed(text.substr(0, slash)), trimmed(text.substr(slash + 1))};
}

// The model list drives the result: each listed model gets a type, and a type stored for an
// unlisted model is left out. A missing or unknown type counts as text.
std::map<std::string, domain::ModelType> effectiveProviderModelTypes(const ProviderSettings& provider) {
  std::map<std::string, domain::ModelType> types;
  for (const std::string& id : cleanStringList(provider.Models)) {
    auto it = provider.ModelTypes.find(id);
    const bool multimodal = it != provider.ModelTypes.end() && it->second == domain::kModelTypeMultimodal;
    types[id] = std::string(multimodal ? domain::kModelTypeMultimodal : domain::kModelTypeText);
  }
  return types;
}

std::vector<ProviderSettings> cleanProviderSettings(const std::vector<ProviderSettings>& posted,
                                                    const std::vector<ProviderSettings>& stored,
                                                    std::string_view codex_base_url) {
  std::vector<ProviderSettings> cleaned;
  for (ProviderSettings entry : posted) {
    entry.Name = trimmed(entry.Name);
    // Names are compared after trimming and the first entry wins, so a later one with the same
    // name is dropped, key and all.
    if (entry.Name.empty() || findProvider(cleaned, entry.Name) != nullptr) continue;
    entry.BaseURL = modelcatalog::NormalizeBaseURL(entry.BaseURL);
    entry.APIKey = trimmed(entry.APIKey);
    entry.AuthType = trimmed(entry.AuthType);
    entry.Models = cleanStringList(entry.Models);
    std::map<std::string, domain::ModelType> types;
    for (const std::string& id : entry.Models) {
      auto it = entry.ModelTypes.find(id);
      // A model without a posted type stays without one. Filling in text here would make the map
      // non-empty and stop applyModelSave from taking the types of the entry's previous name.
      if (it == entry.ModelTypes.end()) continue;
      types[id] = std::string(it->second == domain::kModelTypeMultimodal ? domain::kModelTypeMultimodal
                                                                          : domain::kModelTypeText);
    }
    entry.ModelTypes = std::move(types);
    const bool codex = entry.Name == kOpenAICodexProviderName;
    // A Codex entry signs in through the account, so whatever address, auth type and key were
    // posted for it are overwritten.
    if (codex) {
      entry.AuthType = domain::kAuthTypeChatGPTOAuth;
      entry.BaseURL = codex_base_url;
      entry.APIKey.clear();
    } else if (entry.APIKey.empty()) {
      // The screen gets no keys back, so a blank one keeps the key stored under the same name.
      entry.APIKey = storedKey(stored, entry.Name);
    }
    // Derived from the key just settled; the posted flag is ignored.
    entry.APIKeyConfigured = !entry.APIKey.empty();
    cleaned.push_back(std::move(entry));
  }
  return cleaned;
}

// Puts record into the list in place of the entry named previous or name, or at the end when there
// is none. First it fills the record's gaps from those entries, then it rebuilds the list. The
// lender pointers refer into list, so borrowing has to finish before the second loop moves entries
// out.
std::vector<ProviderSettings> mergeProvider(std::vector<ProviderSettings> list, std::string_view previous,
                                            std::string_view name, ProviderSettings record) {
  const ProviderSettings* by_previous = previous.empty() ? nullptr : findProvider(std::as_const(list), previous);
  // The entry under the previous name lends first, so a renamed provider keeps its own key even if
  // the new name was already in use. A record that arrives with a key borrows nothing in this
  // loop.
  for (const ProviderSettings* lender : {by_previous, findProvider(std::as_const(list), name)}) {
    if (!record.APIKey.empty()) break;
    if (lender == nullptr || lender->APIKey.empty()) continue;
    record.APIKey = lender->APIKey;
    if (record.Models.empty()) record.Models = lender->Models;
    if (record.ModelTypes.empty()) record.ModelTypes = lender->ModelTypes;
  }
  // Reached when the record brought its own key or no lender had one; the models then come from
  // the first entry under either name.
  if (record.Models.empty()) {
    auto it = std::find_if(list.begin(), list.end(),
                           [&](const ProviderSettings& p) { return namedEither(p, previous, name); });
    if (it != list.end()) {
      record.Models = it->Models;
      if (record.ModelTypes.empty()) record.ModelTypes = it->ModelTypes;
    }
  }
  if (!record.APIKey.empty()) record.APIKeyConfigured = true;

  std::vector<ProviderSettings> merged;
  bool replaced = false;
  for (ProviderSettings& entry : list) {
    if (namedEither(entry, previous, name)) {
      // The first match is replaced where it stands and later ones are dropped. With previous
      // "old" and name "new", the list [old, x, new] becomes [new, x].
      if (replaced) continue;
      // A save without a model arrives with Enabled false; taking over the entry's flag keeps such
      // a save from switching off a provider in use.
      if (!record.Enabled) record.Enabled = entry.Enabled;
      merged.push_back(record);
      replaced = true;
      continue;
    }
    if (record.Enabled) entry.Enabled = false;
    merged.push_back(std::move(entry));
  }
  if (!replaced) {
    if (record.Enabled) {
      // No entry matched, so the loop above may have passed the others with the record already
      // enabled or not; a new enabled record leaves itself as the one in use.
      for (ProviderSettings& entry : merged) entry.Enabled = false;
    }
    merged.push_back(std::move(record));
  }
  return merged;
}

void applyDefaultModelSelection(domain::ModelSettings& settings) {
  const auto [provider, model] = splitDefaultModel(settings.DefaultModel);
  // A default without both parts selects nothing, and the settings stay as they are.
  if (provider.empty() || model.empty()) return;
  for (ProviderSettings& entry : settings.Providers) entry.Enabled = entry.Name == provider;
  ProviderSettings* current = findProvider(settings.Providers, provider);
  if (current == nullptr) return;
  // Copies the chosen entry to the top level. For "acme/chat" the provider name becomes "acme",
  // the model "chat", and the address and key those of the "acme" entry.
  settings.ProviderName = provider;
  settings.BaseURL = current->BaseURL;
  settings.Model = model;
  settings.APIKey = current->APIKey;
  if (!contains(current->Models, model)) current->Models.push_back(model);
}

// Decides whether handleSaveModelSettings has to ask the account for its models. It does when
// Codex is the saved provider with a model, is named by the default model, or is a posted entry
// that is enabled and has models.
bool requestUsesOpenAICodex(const ModelSave& save, const SaveModelSettingsRequest& req) {
  if (save.Name == kOpenAICodexProviderName && !save.Model.empty()) return true;
  if (save.DefaultModel && splitDefaultModel(*save.DefaultModel).first == kOpenAICodexProviderName) return true;
  if (!req.Providers) return false;
  return std::any_of(req.Providers->begin(), req.Providers->end(), [](const ProviderSettings& p) {
    return p.Enabled && base::TrimSpace(p.Name) == kOpenAICodexProviderName && !cleanStringList(p.Models).empty();
  });
}

base::Status validateOpenAICodexModels(const ModelSave& save, const SaveModelSettingsRequest& req,
                                       const std::set<std::string, std::less<>>& allowed) {
  std::vector<std::string> named;
  if (save.Name == kOpenAICodexProviderName) {
    // The model may be blank here; the check below skips blanks.
    named.push_back(save.Model);
    named.insert(named.end(), save.Models.begin(), save.Models.end());
  }
  if (save.DefaultModel) {
    auto [provider, model] = splitDefaultModel(*save.DefaultModel);
    if (provider == kOpenAICodexProviderName) named.push_back(model);
  }
  if (req.Providers) {
    for (const ProviderSettings& p : *req.Providers) {
      if (base::TrimSpace(p.Name) == kOpenAICodexProviderName) named.insert(named.end(), p.Models.begin(), p.Models.end());
    }
  }
  for (const std::string& raw : named) {
    std::string_view id = base::TrimSpace(raw);
    // The first name outside the allowed set ends the check and appears in the message.
    if (id.empty() || allowed.contains(id)) continue;
    return base::Fail(base::Error::New("Codex 模型 " + std::string(id) + " 不在当前账号的可用目录中",
                                       base::ErrorKind::kInvalidArgument));
  }
  return base::Ok();
}

// Computes the whole new model section from the current one and the request, without storing
// anything. The steps depend on each other: keys are looked up before the list is replaced, the
// record is merged before the default is applied, and the default is applied last.
domain::ModelSettings applyModelSave(domain::ModelSettings settings, const SaveModelSettingsRequest& req,
                                     std::string_view codex_base_url) {
  const ModelSave save = normalizeModelSave(req);
  // Temperature and token limit keep their stored values when absent. The reasoning effort below
  // is written on each save, so a blank one clears it.
  if (req.Temperature) settings.Temperature = *req.Temperature;
  if (req.MaxOutputTokens) settings.MaxOutputTokens = *req.MaxOutputTokens;
  settings.DefaultReasoningEffort = normalizeReasoningEffort(req.DefaultReasoningEffort);

  const std::string& lookup = save.Previous.empty() ? save.Name : save.Previous;
  std::string key = save.APIKey;
  // The order is the posted key, then the one stored under the previous name, then the one under
  // the new name. The stored list is searched because a renamed entry finds no key under its new
  // name in cleanProviderSettings.
  if (key.empty() && lookup != save.Name) key = storedKey(settings.Providers, lookup);
  if (key.empty()) key = storedKey(settings.Providers, save.Name);

  // A request without a list keeps the stored entries; a posted list, even an empty one, takes
  // their place before the merge.
  std::vector<ProviderSettings> working =
      req.Providers ? cleanProviderSettings(*req.Providers, settings.Providers, codex_base_url) : settings.Providers;

  std::map<std::string, domain::ModelType> types;
  // Types already set under the saved name win; otherwise a rename carries over those of the old
  // name.
  if (const ProviderSettings* same = findProvider(working, save.Name); same != nullptr && !same->ModelTypes.empty()) {
    types = same->ModelTypes;
  } else if (const ProviderSettings* before = findProvider(working, lookup);
             lookup != save.Name && before != nullptr) {
    types = before->ModelTypes;
  }
  // This pointer refers into working, so the record must be built before working is moved into the
  // merge.
  const ProviderSettings* same = findProvider(working, save.Name);
  ProviderSettings record{.Name = save.Name,
                          .AuthType = same != nullptr ? trimmed(same->AuthType) : "",
                          .BaseURL = save.BaseURL,
                          .APIKey = key,
                          .Models = save.Models,
                          .ModelTypes = std::move(types),
                          .APIKeyConfigured = !key.empty(),
                          .Enabled = !save.Model.empty()};
  const bool codex = save.Name == kOpenAICodexProviderName;
  if (codex) {
    record.BaseURL = codex_base_url;
    record.AuthType = domain::kAuthTypeChatGPTOAuth;
    record.APIKey.clear();
    record.APIKeyConfigured = false;
  }
  settings.Providers = mergeProvider(std::move(working), save.Previous, save.Name, std::move(record));
  if (codex) {
    // The account signs in; a key lent by an older entry of the same name must not come back.
    ProviderSettings* merged = findProvider(settings.Providers, save.Name);
    // The pointer is not null, because mergeProvider leaves an entry with the saved name in the
    // list on each of its paths.
    merged->APIKey.clear();
    merged->APIKeyConfigured = false;
  }

  // An explicit default wins. Otherwise the saved model becomes it, as in "acme" and "chat" giving
  // "acme/chat", and with neither the stored default stays.
  if (save.DefaultModel && !save.DefaultModel->empty()) {
    settings.DefaultModel = *save.DefaultModel;
  } else if (!save.Model.empty()) {
    settings.DefaultModel = save.Name + "/" + save.Model;
  }
  // This can move the selection away from the provider just saved: saving "acme" with the default
  // "other/m" leaves "other" enabled if it is in the list.
  applyDefaultModelSelection(settings);
  return settings;
}

// Removes the entries with this name and, when the current provider is affected, makes the first
// remaining one current. It works on copies, so a refused delete changes nothing for the caller.
base::Result<domain::ModelSettings> deleteModelProvider(domain::ModelSettings settings, std::string_view name) {
  std::vector<ProviderSettings> working = settings.Providers;
  if (working.empty() && !settings.ProviderName.empty()) working.push_back(providerFromTopLevel(settings));
  const base::Error need_one = base::Error::New("at least one provider is required", base::ErrorKind::kInvalidArgument);
  // Checked before the name is looked up, so with a single provider an unknown name also gets this
  // error and not "not found".
  if (working.size() < 2) return base::Fail(need_one);

  std::vector<ProviderSettings> remaining;
  bool removed = false;
  bool removed_enabled = false;
  for (ProviderSettings& entry : working) {
    if (entry.Name == name) {
      removed = true;
      removed_enabled = removed_enabled || entry.Enabled;
      continue;
    }
    remaining.push_back(std::move(entry));
  }
  if (!removed) {
    return base::Fail(base::Error::New("provider " + base::Quote(name) + " not found", base::ErrorKind::kNotFound));
  }
  // Still possible with two or more entries, when they all have the name being deleted.
  if (remaining.empty()) return base::Fail(need_one);

  const bool none_enabled =
      std::none_of(remaining.begin(), remaining.end(), [](const ProviderSettings& p) { return p.Enabled; });
  // A new current provider is needed if the deleted one was current or enabled, or if no remaining
  // entry is enabled. Deleting "a" in use from [a, b] with b's models [m1, m2] enables b and sets
  // the model "m1" and the default "b/m1". Otherwise the top-level fields stay as they are.
  if (settings.ProviderName == name || removed_enabled || none_enabled) {
    for (ProviderSettings& entry : remaining) entry.Enabled = false;
    ProviderSettings& first = remaining.front();
    first.Enabled = true;
    settings.ProviderName = first.Name;
    settings.BaseURL = first.BaseURL;
    settings.APIKey = first.APIKey;
    // A provider without models can still become current; the model and the default are then
    // empty, so no name of the deleted provider stays behind.
    settings.Model = first.Models.empty() ? "" : first.Models.front();
    settings.DefaultModel = first.Models.empty() ? "" : first.Name + "/" + first.Models.front();
  }
  settings.Providers = std::move(remaining);
  return settings;
}

}  // namespace velmar::api::settings

// The model settings: GET and PUT /api/settings/model, DELETE /api/settings/model/providers/{name}.
// A save of a Codex model is checked against the signed-in account's model list first, outside
// the settings lock; every successful change also replaces the run engine's fallback model and
// effort.
#include <set>

#include "internal/api/json_response.h"
#include "internal/api/read_json.h"
#include "internal/api/settings/model_settings.h"
#include "internal/api/settings/routes.h"
#include "internal/api/settings/settings_values.h"
#include "internal/base/text.h"
#include "internal/httpserver/url.h"
#include "internal/openaicodex/manager.h"
#include "internal/store/settings_store.h"

namespace velmar::api::settings {
namespace {

constexpr std::string_view kProvidersPrefix = "/api/settings/model/providers/";

const base::Error kErrProviderNameRequired =
    base::Error::Sentinel("provider name is required", base::ErrorKind::kInvalidArgument);

base::Error codexGateError(std::string text) { return base::Error::New(std::move(text), base::ErrorKind::kInvalidArgument); }

void writeModelSettings(httpserver::ResponseWriter& w, const domain::ModelSettings& settings) {
  writeSettingsSection(w, modelSettingsPayload(settings));
}

// The name after the prefix: trimmed, decoded as a path segment (a malformed escape leaves it as
// it is), trimmed again.
std::string providerNameFromPath(const httpserver::Request& r) {
  // The escaped path keeps an encoded slash inside the name: "a%2Fb" reaches the decoder whole and
  // becomes "a/b".
  std::string_view rest = r.EscapedPath();
  // The min keeps the call defined, since remove_prefix past the end of a view is undefined
  // behaviour; a shorter path leaves an empty name.
  rest.remove_prefix(std::min(rest.size(), kProvidersPrefix.size()));
  std::string name(base::TrimSpace(rest));
  if (auto decoded = httpserver::PathUnescape(name)) name = *decoded;
  // Decoding can bring out new outer spaces: "%20ai" becomes " ai" and then "ai", and a lone "%20"
  // ends up empty, which the delete handler refuses.
  return std::string(base::TrimSpace(name));
}

}  // namespace

// The address that Codex entries are stored with. It comes from the account manager when there is
// one, otherwise from the built-in default, so a save works without a manager.
std::string SettingsRoutes::openAICodexBaseURL() const {
  return open_ai_codex_ ? open_ai_codex_->Endpoints().BackendURL : std::string(openaicodex::kDefaultBackendURL);
}

// Collects the model IDs the signed-in account may save. It fails when there is no manager, when
// nobody is signed in or when no usable ID remains, so a caller that gets a set can rely on it not
// being empty.
base::Result<std::set<std::string, std::less<>>> SettingsRoutes::openAICodexAllowedModels(const base::Context& ctx) const {
  if (!open_ai_codex_) return base::Fail(codexGateError("当前环境无法使用 ChatGPT 订阅模型"));
  const openaicodex::Status status = open_ai_codex_->Status(ctx);
  if (!status.Authenticated) {
    // The manager's own explanation comes first; the general sign-in message is used when it gives
    // none.
    return base::Fail(codexGateError(status.Error.empty() ? "请先登录 ChatGPT，再保存 Codex 模型" : status.Error));
  }
  // A list the account cannot fetch comes back as the built-in one, which is what may be saved then.
  std::set<std::string, std::less<>> allowed;
  for (const openaicodex::Model& model : open_ai_codex_->Models(ctx).Models) {
    // IDs are trimmed here and validateOpenAICodexModels trims the names it looks up, so both
    // sides compare in the same form.
    std::string_view id = base::TrimSpace(model.ID);
    if (!id.empty()) allowed.emplace(id);
  }
  if (allowed.empty()) return base::Fail(codexGateError("当前没有可用的 Codex 模型"));
  return allowed;
}

// Called with the settings returned by a successful update, so the run engine gets the stored
// default and not the posted one. The callback is optional; without it this does nothing.
void SettingsRoutes::updateRunDefaults(const domain::ModelSettings& settings) {
  if (set_run_defaults_) set_run_defaults_(settings.DefaultModel, settings.DefaultReasoningEffort);
}

void SettingsRoutes::handleGetModelSettings(httpserver::Request& r, httpserver::ResponseWriter& w) {
  auto settings = settings_->GetSettings(r.Context());
  if (!settings) return writeError(w, settings.error());
  writeModelSettings(w, settings->Model);
}

void SettingsRoutes::handleSaveModelSettings(httpserver::Request& r, httpserver::ResponseWriter& w) {
  SaveModelSettingsRequest req;
  if (base::Status read = readJSON(r, req); !read) return writeError(w, read.error());
  // Used for the Codex check alone. applyModelSave gets the raw request and normalizes it again
  // itself.
  const ModelSave save = normalizeModelSave(req);
  if (requestUsesOpenAICodex(save, req)) {
    auto allowed = openAICodexAllowedModels(r.Context());
    if (!allowed) return writeError(w, allowed.error());
    if (base::Status valid = validateOpenAICodexModels(save, req, *allowed); !valid) {
      return writeError(w, valid.error());
    }
  }
  const std::string codex_base_url = openAICodexBaseURL();
  auto saved =
      settings_->UpdateSettings(r.Context(), [&](domain::Settings current) -> base::Result<domain::Settings> {
        // The change starts from the settings handed to the callback, not from an earlier read, so
        // fields the request leaves out keep their current values.
        current.Model = applyModelSave(std::move(current.Model), req, codex_base_url);
        return current;
      });
  // Returning here keeps the run defaults unchanged when nothing was stored.
  if (!saved) return writeError(w, saved.error());
  updateRunDefaults(saved->Model);
  writeModelSettings(w, saved->Model);
}

void SettingsRoutes::handleDeleteModelProvider(httpserver::Request& r, httpserver::ResponseWriter& w) {
  const std::string name = providerNameFromPath(r);
  if (name.empty()) return writeError(w, kErrProviderNameRequired);
  auto saved =
      settings_->UpdateSettings(r.Context(), [&](domain::Settings current) -> base::Result<domain::Settings> {
        // A refused delete leaves the callback with its error, which is then written as the
        // response.
        VELMAR_ASSIGN_OR_RETURN(current.Model, deleteModelProvider(std::move(current.Model), name));
        return current;
      });
  if (!saved) return writeError(w, saved.error());
  updateRunDefaults(saved->Model);
  writeModelSettings(w, saved->Model);
}

}  // namespace velmar::api::settings

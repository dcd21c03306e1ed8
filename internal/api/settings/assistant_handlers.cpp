// POST /api/settings/company/assistant/generate: the first-run creation of the executive assistant
// (a character profile from the default model, or the built-in one) and of the chairman's office
// in the folder the chairman chose. Once a profile exists it is never replaced: a repeated request
// only makes sure that the office exists.
#include <string>

#include "internal/api/json_response.h"
#include "internal/api/office_workspace_path.h"
#include "internal/api/read_json.h"
#include "internal/api/settings/assistant_profile.h"
#include "internal/api/settings/office_conversation.h"
#include "internal/api/settings/routes.h"
#include "internal/base/json.h"
#include "internal/base/text.h"
#include "internal/observability/service.h"
#include "internal/resources/appearance.h"
#include "internal/store/settings_store.h"

namespace velmar::api::settings {
namespace {

const base::Error kErrDefaultModelRequired =
    base::Error::Sentinel("请先配置默认模型", base::ErrorKind::kInvalidArgument);

struct GenerateAssistantRequest {
  std::string WorkspacePath;
};

constexpr auto JsonFields(std::type_identity<GenerateAssistantRequest>) {
  return std::tuple{base::JsonField("workspace_path", &GenerateAssistantRequest::WorkspacePath)};
}

struct GeneratedAssistantPayload {
  domain::CompanySettings Settings;
  domain::Conversation Conversation;
};

constexpr auto JsonFields(std::type_identity<GeneratedAssistantPayload>) {
  return std::tuple{base::JsonField("settings", &GeneratedAssistantPayload::Settings),
                    base::JsonField("conversation", &GeneratedAssistantPayload::Conversation)};
}

// The stored profile wins over the generated one for what the chairman chose on the first-run
// screen (the position and the appearance) and for what every generated profile is.
domain::AssistantProfile completedProfile(domain::AssistantProfile profile, const domain::AssistantProfile& stored) {
  profile.AgentID = std::string(base::TrimSpace(stored.AgentID));
  profile.Title = std::string(domain::kDefaultAssistantTitle);
  profile.Enabled = true;
  profile.Generated = true;
  profile.Appearance = resources::ValidAssistantAppearance(stored.Appearance);
  return profile;
}

}  // namespace

base::Result<domain::AssistantProfile> SettingsRoutes::generateAssistantProfile(const base::Context& ctx,
                                                                               const domain::Settings& settings) {
  if (!model_client_) return base::Fail("missing model runtime");
  return velmar::api::settings::generateAssistantProfile(observability::WithPurpose(ctx, "assistant_profile"),
                                                         *model_client_, settings, *clock_);
}

base::Result<domain::Settings> SettingsRoutes::clearStoredAssistantPersonality(const base::Context& ctx) {
  return settings_->UpdateSettings(ctx, [](domain::Settings current) {
    current.Company.Assistant.Personality = {};
    return base::Result<domain::Settings>(std::move(current));
  });
}

void SettingsRoutes::handleGenerateAssistant(httpserver::Request& r, httpserver::ResponseWriter& w) {
  GenerateAssistantRequest body;
  if (base::Status read = readJSON(r, body); !read) return writeError(w, read.error());
  base::Result<std::string> workspace = resolveOfficeWorkspacePath(body.WorkspacePath);
  if (!workspace) return writeError(w, workspace.error());
  const base::Context& ctx = r.Context();
  base::Result<domain::Settings> settings = settings_->GetSettings(ctx);
  if (!settings) return writeError(w, settings.error());
  if (base::TrimSpace(settings->Model.DefaultModel).empty()) return writeError(w, kErrDefaultModelRequired);

  const bool existed = settings->Company.Assistant.Generated;
  if (!existed) {
    base::Result<domain::AssistantProfile> generated = generateAssistantProfile(ctx, *settings);
    const domain::AssistantProfile profile =
        completedProfile(generated ? std::move(*generated) : fallbackAssistantProfile(), settings->Company.Assistant);
    // A profile that a concurrent request stored in the meantime stays.
    settings = settings_->UpdateSettings(ctx, [&](domain::Settings current) {
      if (!current.Company.Assistant.Generated) current.Company.Assistant = profile;
      return base::Result<domain::Settings>(std::move(current));
    });
    if (!settings) return writeError(w, settings.error());
  }

  base::Result<domain::Conversation> office = ensureAssistantConversation(
      ctx, *settings_, *conversations_, *employees_, *workspace, settings->Company.Assistant, *clock_);
  // The office is made from built-in records (its template, the assistant's position): whatever kind
  // a failure there carries (a template not found, a position that cannot staff it), the installation
  // is what failed.
  if (!office) return writeError(w, base::Error::WithKind(base::ErrorKind::kInternal, office.error()));
  base::Result<domain::Settings> cleared = clearStoredAssistantPersonality(ctx);
  if (!cleared) return writeError(w, cleared.error());
  writeJSON(w, existed ? 200 : 201, GeneratedAssistantPayload{cleared->Company, std::move(*office)});
}

}  // namespace velmar::api::settings

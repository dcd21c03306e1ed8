// The draft and the hire of a new team member (team_hiring.h).
#include "internal/api/employees/team_hiring.h"

#include <algorithm>
#include <optional>
#include <string>
#include <vector>

#include "internal/agentmanager/manager.h"
#include "internal/api/conversation_payload.h"
#include "internal/api/employees/custom_draft.h"
#include "internal/api/employees/employee_payload.h"
#include "internal/api/employees/employee_rules.h"
#include "internal/api/json_response.h"
#include "internal/api/read_json.h"
#include "internal/api/required.h"
#include "internal/base/json.h"
#include "internal/base/text.h"
#include "internal/domain/id.h"
#include "internal/employees/hiring.h"
#include "internal/resources/appearance.h"
#include "internal/store/conversation_store.h"
#include "internal/store/employee_store.h"
#include "internal/store/settings_store.h"
#include "internal/teammanager/participant.h"

namespace velmar::api::employees {
namespace {

// The hire's JSON body. The text fields are held as sent and trimmed by the handler where it reads
// them. RuntimeConfig is optional so that a custom hire that sent no configuration can be told
// apart from one that sent a blank one; the two get different refusals.
struct createConversationEmployeeRequest {
  std::string Source;
  std::string TemplateID;
  std::string Name;
  std::string Gender;
  std::string Appearance;
  std::string Title;
  std::string Description;
  std::string Personality;
  std::optional<domain::EmployeeRuntimeConfig> RuntimeConfig;
};

// The keys here are snake_case, while the keys inside runtime_config are camelCase, such as
// systemPrompt and modelName. A client sends both styles in one body.
constexpr auto JsonFields(std::type_identity<createConversationEmployeeRequest>) {
  using base::JsonField;
  using R = createConversationEmployeeRequest;
  return std::tuple{JsonField("source", &R::Source),
                    JsonField("template_id", &R::TemplateID),
                    JsonField("name", &R::Name),
                    JsonField("gender", &R::Gender),
                    JsonField("appearance", &R::Appearance),
                    JsonField("title", &R::Title),
                    JsonField("description", &R::Description),
                    JsonField("personality", &R::Personality),
                    JsonField("runtime_config", &R::RuntimeConfig)};
}

// Whatever kept the team from loading, it is answered as a team that is not there.
const base::Error kErrTeamNotFound = base::Error::Sentinel("团队不存在", base::ErrorKind::kNotFound);
const base::Error kErrOfficeRefused =
    base::Error::Sentinel("董事长办公室不能添加普通员工", base::ErrorKind::kInvalidArgument);
// One text for every reason a position cannot be hired, so the caller does not learn whether the
// template is unknown, disabled or closed to team leaders.
const base::Error kErrPositionUnavailable =
    base::Error::Sentinel("所选岗位模版当前不可用", base::ErrorKind::kInvalidArgument);

// The team conversation, or the refusal already written.
std::optional<domain::Conversation> loadTeam(store::ConversationStore& conversations, const base::Context& ctx,
                                             std::string_view id, httpserver::ResponseWriter& w) {
  auto conversation = conversations.GetConversation(ctx, id);
  if (!conversation) {
    writeError(w, kErrTeamNotFound);
    return std::nullopt;
  }
  // The office is recognised by the stored kind, not by its ID, so the check has to follow the
  // load.
  if (conversation->Kind == domain::kConversationKindCompany) {
    writeError(w, kErrOfficeRefused);
    return std::nullopt;
  }
  return std::move(*conversation);
}

// The enabled position a team leader may hire, or nothing.
std::optional<domain::AgentConfig> recruitablePosition(store::SettingsReader* settings, const base::Context& ctx,
                                                       std::string_view id) {
  // The lookup result is tested before it is dereferenced for the recruiting rule. Both failures
  // end as nothing, and the callers turn that into kErrPositionUnavailable.
  auto position = agentmanager::Manager(settings).FindEnabled(ctx, id);
  if (!position || !domain::AgentRecruitableByTeamLeader(*position)) return std::nullopt;
  return std::move(*position);
}

// The role follows from the roster alone: no participants gives the team leader, one or more gives
// an ordinary employee. The draft shows it and the hire picks the portraits by it, but it is not
// passed to HireEmployee.
std::string_view roleJoining(const domain::Conversation& team) {
  return team.Participants.empty() ? domain::kEmployeeRoleTeamLeader : domain::kEmployeeRoleEmployee;
}

// Copies what a runtime configuration holds and leaves out the position's ID, name and
// description.
domain::EmployeeRuntimeConfig runtimeConfigOf(const domain::AgentConfig& position) {
  return {.SystemPrompt = position.SystemPrompt,
          .PromptSources = position.PromptSources,
          .Toolbox = position.Toolbox,
          .ModelName = position.ModelName,
          .ReasoningEffort = position.ReasoningEffort};
}

// Addresses the message to the newcomer through its participant ID, not its employee ID. For the
// name 测试 and the title 设计师 the text ends with "你的姓名：测试，岗位：设计师。".
domain::Message joinMessage(std::string_view conversation_id, const domain::ConversationAgent& participant,
                            base::Time now) {
  const std::string text =
      "<system message> 你已加入团队。你的姓名：" + participant.Name + "，岗位：" + participant.Title + "。";
  return {.ID = domain::NewID("msg"),
          .ConversationID = std::string(conversation_id),
          .AgentID = participant.ID,
          .Role = std::string(domain::kRoleSystem),
          .Content = {{.Type = std::string(domain::kContentText), .Text = text}},
          .ContextOnly = true,
          .CreatedAt = now};
}

}  // namespace

// The clock is kept as a plain pointer, so one that is passed in must outlive this object.
TeamHiring::TeamHiring(TeamHiringDeps deps)
    : settings_(std::move(deps.Settings)),
      conversations_(std::move(deps.Conversations)),
      employees_(std::move(deps.Employees)),
      clock_(deps.Clock ? deps.Clock : &base::SystemClock()) {}

// Works on the roster as it was loaded and writes nothing, so the proposed name is not reserved.
// The hire checks the name again when it is sent back.
void TeamHiring::HandleConversationEmployeeDraft(httpserver::Request& r, httpserver::ResponseWriter& w,
                                                 std::string_view conversation_id) {
  if (!requireStore(conversations_.get(), w)) return;
  std::optional<domain::Conversation> team = loadTeam(*conversations_, r.Context(), conversation_id, w);
  if (!team) return;
  domain::AgentConfig position = customDraftPosition();
  // A missing or blank template_id keeps the custom draft, but one that names an unavailable
  // position is refused and never falls back to it. The value is trimmed first, so "%20002%20"
  // finds position 002.
  if (const std::string template_id(base::TrimSpace(r.Query("template_id"))); !template_id.empty()) {
    std::optional<domain::AgentConfig> found = recruitablePosition(settings_.get(), r.Context(), template_id);
    if (!found) return writeError(w, kErrPositionUnavailable);
    position = std::move(*found);
  }
  // The current participants are passed in so that the proposal can avoid the names already in the
  // team.
  const domain::ConversationAgent proposed = teammanager::NewParticipant(team->Participants, clock_->Now(), position);
  // Only the name and the appearance come from the proposed participant. The gender is derived
  // from that appearance so that the two agree, and the title is the position's name.
  writeJSON(w, 200,
            base::Json{{"draft",
                        base::Json{{"name", proposed.Name},
                                   {"gender", resources::EmployeeGenderFromAppearance(proposed.Appearance)},
                                   {"appearance", proposed.Appearance},
                                   {"title", position.Name},
                                   {"description", position.Description},
                                   {"personality", ""},
                                   {"role", roleJoining(*team)},
                                   {"runtimeConfig", base::ToJson(runtimeConfigOf(position))}}}});
}

// Each check up to the call of HireEmployee returns before anything is written, so a refusal there
// leaves the store as it was. The steps after the call can still fail with the employee already
// hired; repeating the request with the same name is then refused as a duplicate.
void TeamHiring::HandleCreateConversationEmployee(httpserver::Request& r, httpserver::ResponseWriter& w,
                                                  std::string_view conversation_id) {
  createConversationEmployeeRequest body;
  // The body is read before the team is loaded, so an unreadable body is reported first, even for
  // a conversation that does not exist.
  if (base::Status read = readJSON(r, body); !read) return writeError(w, read.error());
  if (!requireStore(conversations_.get(), w)) return;
  std::optional<domain::Conversation> team = loadTeam(*conversations_, r.Context(), conversation_id, w);
  if (!team) return;
  const std::string name(base::TrimSpace(body.Name));
  if (name.empty()) return writeError(w, refusal("请输入员工姓名"));
  const std::string gender(base::TrimSpace(body.Gender));
  // The match is exact after trimming: " male " passes, "Male" and "男" are refused.
  if (gender != domain::kEmployeeGenderMale && gender != domain::kEmployeeGenderFemale) {
    return writeError(w, refusal("请选择员工性别"));
  }

  domain::AgentConfig position;
  // Stays empty for a custom member, and the employee is then answered with an empty
  // sourceTemplateId.
  std::string source_template_id;
  const std::string source(base::TrimSpace(body.Source));
  // The source is compared case-sensitively after trimming: " custom " is accepted, while
  // "Template" reaches the refusal in the last branch.
  if (source == "custom") {
    if (!body.RuntimeConfig) return writeError(w, refusal("请配置员工的模型、提示词和工具能力"));
    // The trim serves the test only; the prompt in the configuration keeps its surrounding blanks.
    if (base::TrimSpace(body.RuntimeConfig->SystemPrompt).empty())
      return writeError(w, refusal("请输入员工系统提示词"));
    // The new ID marks the position as belonging to this one member and shows up as the
    // participant's type, "custom-" and a suffix. The title may still be blank here; it is checked
    // below for both sources.
    position = body.RuntimeConfig->AgentConfig(domain::NewID("custom"), base::TrimSpace(body.Title),
                                               base::TrimSpace(body.Description));
  } else if (source == "template") {
    // For a template the model, the prompt and the tools come from the position. A runtime_config
    // sent along with it is not read.
    source_template_id = std::string(base::TrimSpace(body.TemplateID));
    std::optional<domain::AgentConfig> found = recruitablePosition(settings_.get(), r.Context(), source_template_id);
    if (!found) return writeError(w, kErrPositionUnavailable);
    position = std::move(*found);
  } else {
    return writeError(w, refusal("请选择从岗位模版创建或自定义员工"));
  }

  std::string title(base::TrimSpace(body.Title));
  // A title that was sent wins over the position's name. Template 002 without a title gives 设计师; a
  // custom position was built from the same blank title, so it has nothing to fall back on and is
  // refused.
  if (title.empty()) title = std::string(base::TrimSpace(position.Name));
  if (title.empty()) return writeError(w, refusal("请输入员工岗位"));
  // Yields the text to store or the refusal to answer; 501 characters are over the limit of 500.
  auto personality = normalizeEmployeePersonality(body.Personality);
  if (!personality) return writeError(w, personality.error());

  // The portraits depend on the role, the position and the gender, so they can be listed only once
  // all three are settled.
  const std::vector<std::string> options =
      resources::EmployeeAppearanceOptionsForGender(roleJoining(*team), position.ID, gender);
  std::string appearance(base::TrimSpace(body.Appearance));
  // Without a choice the first portrait is taken, such as style-02 for a woman hired from template
  // 002. If there are no options the appearance stays empty, and the search below finds nothing
  // and refuses it.
  if (appearance.empty() && !options.empty()) appearance = options.front();
  if (std::ranges::find(options, appearance) == options.end())
    return writeError(w, refusal("请选择与员工性别匹配的形象"));

  // The position is moved away here, so its ID and name have to be read before this call. A blank
  // description is passed on as empty, while the position's own travels inside Config.
  auto hired = ::velmar::employees::HireEmployee(r.Context(), conversations_.get(), employees_.get(), conversation_id,
                                                 {.Config = std::move(position),
                                                  .SourceTemplateID = std::move(source_template_id),
                                                  .Name = name,
                                                  .Title = title,
                                                  .Description = std::string(base::TrimSpace(body.Description)),
                                                  .Personality = std::move(*personality),
                                                  .Gender = gender,
                                                  .Appearance = std::move(appearance)},
                                                 *clock_);
  // Whatever the organisation refuses the hire for (a name the team already has, a store failure),
  // the chairman is told its text as a refusal.
  if (!hired) return writeError(w, base::Error::WithKind(base::ErrorKind::kInvalidArgument, hired.error()));
  // The message needs the participant's ID, which exists only after the hire. A failure here does
  // not undo the hire.
  if (base::Status added =
          conversations_->AddMessage(r.Context(), joinMessage(conversation_id, hired->Participant, clock_->Now()));
      !added) {
    // Unlike a failed hire, this error keeps its own kind, so a store failure is not presented as
    // a refusal.
    return writeError(w, added.error());
  }
  // Read only for the installed plugins that the employee's payload needs. If this fails, both the
  // employee and the join message are already stored.
  auto settings = settings_->GetSettings(r.Context());
  if (!settings) return writeError(w, settings.error());
  // The conversation comes from the hire's result, which has the newcomer in its roster; the team
  // loaded at the start does not.
  writeJSON(w, 201, base::Json{{"employee", employeePayload(settings->Plugins.Installations, hired->Employee)},
                               {"participant", base::ToJson(hired->Participant)},
                               {"conversation", conversationPayload(hired->Conversation)}});
}

}  // namespace velmar::api::employees

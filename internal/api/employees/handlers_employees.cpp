// The employee endpoints' handlers (routes.h): the list, the sub-path dispatch, the edit and the
// dismissal.
#include <algorithm>
#include <optional>
#include <string>
#include <vector>

#include "internal/api/employees/employee_payload.h"
#include "internal/api/employees/employee_rules.h"
#include "internal/api/employees/routes.h"
#include "internal/api/json_response.h"
#include "internal/api/read_json.h"
#include "internal/api/required.h"
#include "internal/base/json.h"
#include "internal/base/text.h"
#include "internal/domain/agent_inbox.h"
#include "internal/employees/organisation_lock.h"
#include "internal/httpserver/url.h"
#include "internal/modelcatalog/reasoning_effort.h"
#include "internal/resources/appearance.h"
#include "internal/roletools/toolbox.h"
#include "internal/store/agent_inbox_store.h"
#include "internal/store/conversation_store.h"
#include "internal/store/employee_store.h"
#include "internal/store/settings_store.h"

namespace velmar::api::employees {
namespace {

// Both prefixes lead to the same handlers; handleEmployeeAction strips whichever one the path
// carries.
constexpr std::string_view kClientPrefix = "/v1/employees/";
constexpr std::string_view kWebPrefix = "/api/employees/";
// Longer paths are turned away before the ID is decoded. Paths of two to four segments get past
// this limit but still end as not found, since the dispatch serves one segment only.
constexpr size_t kMaxActionSegments = 4;

// Optional members keep "not sent" apart from "sent empty": an absent reasoning_effort leaves the
// stored one unless the model changes, while "" asks for the inherited default. A JSON null counts
// as not sent.
struct updateEmployeeModelRequest {
  std::optional<std::string> Name;
  std::optional<std::string> ModelName;
  std::optional<std::string> ReasoningEffort;
  std::optional<std::string> Appearance;
  std::optional<std::string> CustomAppearanceImage;
  std::optional<std::string> Gender;
  std::optional<std::string> Personality;
  std::optional<domain::AgentToolboxConfig> ToolboxOverride;
  std::optional<bool> UseDefaultToolbox;
};

// Ties each JSON key to its member; a member added to the struct needs an entry here as well to be
// read from the body.
constexpr auto JsonFields(std::type_identity<updateEmployeeModelRequest>) {
  using base::JsonField;
  using R = updateEmployeeModelRequest;
  return std::tuple{JsonField("name", &R::Name),
                    JsonField("model_name", &R::ModelName),
                    JsonField("reasoning_effort", &R::ReasoningEffort),
                    JsonField("appearance", &R::Appearance),
                    JsonField("custom_appearance_image", &R::CustomAppearanceImage),
                    JsonField("gender", &R::Gender),
                    JsonField("personality", &R::Personality),
                    JsonField("toolbox_override", &R::ToolboxOverride),
                    JsonField("use_default_toolbox", &R::UseDefaultToolbox)};
}

// A model or toolbox edit of an employee stored before runtime configurations existed.
const base::Error kErrMissingRuntimeConfig =
    base::Error::Sentinel("员工运行配置缺失，请先完成数据升级", base::ErrorKind::kFailedPrecondition);

// An employee that cannot be loaded is answered as unknown, whatever kept the store from reading it,
// with the store's own text.
base::Error unknownEmployee(const base::Error& err) {
  return base::Error::WithKind(base::ErrorKind::kNotFound, err);
}

// "male", "female" or empty, trimmed.
std::string knownGender(std::string_view gender) {
  const std::string_view trimmed = base::TrimSpace(gender);
  // An unknown word such as "unknown" gives "", which applyEdit refuses when it comes from the
  // request and takes as "no gender yet" when it comes from the stored record.
  return trimmed == domain::kEmployeeGenderMale || trimmed == domain::kEmployeeGenderFemale ? std::string(trimmed)
                                                                                           : "";
}

// Applies the edit's changes to the employee in the order the checks run; the first refusal ends
// it with the employee partly changed, which the caller then does not store.
struct appliedEdit {
  // Set against the values stored before the edit; each flag decides whether the agent is sent a
  // notice once the record is written.
  bool name_changed = false;
  bool gender_changed = false;
};

std::optional<base::Error> applyEdit(const updateEmployeeModelRequest& body,
                                     const domain::ModelSettings& models, domain::Employee& employee,
                                     appliedEdit& applied) {
  // Taken before anything is assigned, because the steps below overwrite the employee in place and
  // the old values would be gone when the flags are computed.
  const std::string stored_name(base::TrimSpace(employee.Name));
  const std::string stored_gender = knownGender(employee.Gender);

  if (body.Name) {
    const std::string_view name = base::TrimSpace(*body.Name);
    if (name.empty()) return refusal("请输入有效的员工姓名");
    employee.Name = std::string(name);
    // Compares trimmed with trimmed, so sending " 新名 " for a stored "新名" is no change and causes
    // no notice.
    applied.name_changed = employee.Name != stored_name;
  }

  // Model and effort are settled together, since the model that holds after the edit decides
  // whether an effort may be set at all.
  if (body.ModelName || body.ReasoningEffort) {
    if (!employee.RuntimeConfig) return kErrMissingRuntimeConfig;
    domain::EmployeeRuntimeConfig& config = *employee.RuntimeConfig;
    const std::string model_name = body.ModelName ? std::string(base::TrimSpace(*body.ModelName)) : config.ModelName;
    // Judged on the model really used: a blank model name resolves through the settings first, so
    // an employee on the default model is checked against that default.
    const bool supports_effort =
        modelcatalog::SupportsReasoningEffort(employeeEffectiveModelName(model_name, models));
    std::string effort = config.ReasoningEffort;
    if (body.ReasoningEffort) {
      // normalizeEmployeeReasoningEffort returns "" both for blank and for unknown text. Blank
      // means "inherit the default" and is accepted; "HIGH" is not blank, normalises to "" and is
      // refused.
      const bool blank = base::TrimSpace(*body.ReasoningEffort).empty();
      effort = normalizeEmployeeReasoningEffort(*body.ReasoningEffort);
      if (!blank && effort.empty()) return refusal("思考强度仅支持低、中、高、很高或继承默认");
      if (!effort.empty() && !supports_effort) return refusal("当前模型不支持配置思考强度，请选择继承默认");
    } else if (!supports_effort) {
      // Only the model was sent. A stored "high" cannot stay when the new model takes no effort,
      // so moving to such a model clears it instead of refusing the edit.
      effort.clear();
    }
    // Assigned only after both values passed, so model and effort change as a pair.
    config.ModelName = model_name;
    config.ReasoningEffort = effort;
  }

  // Runs before the appearance step, so that a request carrying both has its appearance checked
  // against the new gender rather than the stored one.
  if (body.Gender) {
    const std::string gender = knownGender(*body.Gender);
    if (gender.empty()) return refusal("请选择有效的员工性别");
    const std::vector<std::string> options =
        resources::EmployeeAppearanceOptionsForGender(employee.Role, employee.AgentType, gender);
    // Besides refusing a gender the position has no figure for, this guarantees that
    // options.front() below has an element to return.
    if (options.empty()) return refusal("当前岗位没有可用的对应性别形象");
    applied.gender_changed = gender != stored_gender;
    employee.Gender = gender;
    // An appearance that fits the new gender is kept; otherwise the first option replaces it. An
    // employee with style-02, a female figure, ends with style-01 when changed to "male". The
    // custom image is left as it is.
    if (!employeeAppearanceAllowed(employee.Role, employee.AgentType, gender, employee.Appearance)) {
      employee.Appearance = options.front();
    }
  }

  if (body.Personality) {
    auto personality = normalizeEmployeePersonality(*body.Personality);
    if (!personality) return personality.error();
    employee.Personality = std::move(*personality);
  }

  if (body.Appearance) {
    // Trimmed here because employeeAppearanceAllowed compares exactly and would refuse "
    // style-04".
    const std::string appearance(base::TrimSpace(*body.Appearance));
    std::string gender = knownGender(employee.Gender);
    // A record without a known gender takes the one that belongs to the chosen appearance, and it
    // is stored below together with the appearance. This path does not set gender_changed, so no
    // notice follows.
    if (gender.empty()) gender = resources::EmployeeGenderFromAppearance(appearance);
    if (!employeeAppearanceAllowed(employee.Role, employee.AgentType, gender, appearance)) {
      return refusal("请选择同性别的员工形象");
    }
    employee.Gender = gender;
    employee.Appearance = appearance;
    // Choosing a built-in figure ends the custom portrait. The custom image step has to come after
    // this one: a request with both fields then keeps the new image instead of losing it here.
    employee.CustomAppearanceImage.clear();
  }

  if (body.CustomAppearanceImage) {
    const std::string image(base::TrimSpace(*body.CustomAppearanceImage));
    // An empty text removes the portrait. It must bypass the validation, which would refuse it for
    // lacking the "data:image/" prefix.
    if (!image.empty()) {
      if (base::Status valid = validateCustomAppearanceImage(image); !valid) return valid.error();
    }
    employee.CustomAppearanceImage = image;
  }

  // Only an explicit true is refused; false and absent pass. Earlier steps may have changed the
  // local employee by now, and none of it is stored after a refusal.
  if (body.UseDefaultToolbox.value_or(false))
    return refusal("员工入职后使用独立能力配置，不能恢复为岗位模板");

  if (body.ToolboxOverride) {
    if (!employee.RuntimeConfig) return kErrMissingRuntimeConfig;
    const domain::AgentToolboxConfig cleaned = normalizeEmployeeToolboxOverride(*body.ToolboxOverride);
    // The lists sent replace the stored toolbox as a whole instead of being merged into it, and
    // the role takes part in deciding what is kept.
    employee.RuntimeConfig->Toolbox =
        roletools::EditableToolbox(employee.Role, cleaned.ToolGroups, cleaned.Tools, cleaned.DisabledTools,
                                   cleaned.Skills, cleaned.DisabledMCPServers);
  }
  // An empty optional means the edit was accepted; a filled one holds the refusal.
  return std::nullopt;
}

// These are the fields copied into the conversation's participant entry; an edit of model,
// personality or toolbox alone does not write the conversation. It asks whether a field was sent,
// not whether it changed, so resending the same name repairs an entry that has drifted from the
// record.
bool touchesParticipant(const updateEmployeeModelRequest& body) {
  return body.Name || body.Appearance || body.CustomAppearanceImage || body.Gender;
}

// Whether the participant entry is the employee's: by participant ID or by employee ID.
bool isEmployeeEntry(const domain::ConversationAgent& participant, const domain::Employee& employee) {
  // Both handlers check that the employee has a participant ID before they come here, so an empty
  // ID on both sides is not taken for a match.
  return participant.ID == employee.ParticipantID || participant.EmployeeID == employee.ID;
}

bool hasParticipant(const domain::Employee& employee) {
  // Without both IDs there is neither an entry to rewrite nor an inbox to address, as with an
  // employee who belongs to no team.
  return !employee.ConversationID.empty() && !base::TrimSpace(employee.ParticipantID).empty();
}

// The changed field appears twice in the metadata: its name under "field", and its new value under
// that name. A rename of 0002 gives {"field":"name","employeeId":"0002","name":"新名"}. The same
// time serves as creation and availability, so the message waits for nothing.
domain::AgentInboxMessage profileNotice(base::Time now, const domain::Employee& employee, std::string content,
                                        std::string_view field, std::string_view value) {
  return {.ConversationID = employee.ConversationID,
          .AgentID = employee.ParticipantID,
          .EmployeeID = employee.ID,
          .Role = std::string(domain::kRoleSystem),
          .Content = std::move(content),
          .Source = std::string(domain::kInboxSourceProfileChange),
          .Mode = std::string(domain::kInboxModeSteer),
          .AvailableAt = now,
          .CreatedAt = now,
          .Metadata = {{"field", base::JsonValue(field)},
                       {"employeeId", base::JsonValue(std::string_view(employee.ID))},
                       {std::string(field), base::JsonValue(value)}}};
}

// The edit and the dismissal answer in the same form; the payload needs the plugin installations,
// which is why both handlers load the settings.
void writeEmployee(httpserver::ResponseWriter& w, const domain::Settings& settings, const domain::Employee& employee) {
  writeJSON(w, 200, base::Json{{"employee", employeePayload(settings.Plugins.Installations, employee)}});
}

}  // namespace

void EmployeeRoutes::handleListEmployees(httpserver::Request& r, httpserver::ResponseWriter& w) {
  if (!requireStore(employees_.get(), w)) return;
  auto listed = employees_->ListEmployees(r.Context());
  if (!listed) return writeError(w, listed.error());
  auto settings = settings_->GetSettings(r.Context());
  if (!settings) return writeError(w, settings.error());
  std::vector<domain::Employee> sorted = std::move(*listed);
  // Orders by team, then name, comparing bytes, so employees without a team come first. Being
  // stable, it leaves two with the same team and name in the order the store gave.
  std::ranges::stable_sort(sorted, [](const domain::Employee& a, const domain::Employee& b) {
    return std::tie(a.TeamName, a.Name) < std::tie(b.TeamName, b.Name);
  });
  base::Json list = base::Json::array();
  for (const domain::Employee& employee : sorted) {
    list.push_back(employeePayload(settings->Plugins.Installations, employee));
  }
  writeJSON(w, 200, base::Json{{"employees", std::move(list)}});
}

void EmployeeRoutes::handleEmployeeAction(httpserver::Request& r, httpserver::ResponseWriter& w) {
  std::string_view rest = r.Path();
  const std::string_view prefix = rest.starts_with(kClientPrefix) ? kClientPrefix : kWebPrefix;
  if (rest.starts_with(prefix)) rest.remove_prefix(prefix.size());
  while (rest.starts_with('/')) rest.remove_prefix(1);
  while (rest.ends_with('/')) rest.remove_suffix(1);
  const std::vector<std::string_view> segments = base::Split(rest, '/');
  // A path that is only the prefix leaves an empty first segment and ends here instead of reaching
  // an edit or dismissal with an empty ID.
  if (segments.empty() || segments.front().empty() || segments.size() > kMaxActionSegments) {
    return httpserver::WriteNotFound(w);
  }
  // The router decoded the path once; an ID is decoded once more, as a path segment.
  auto id = httpserver::PathUnescape(segments.front());
  // "%2520" arrives as "%20" and decodes to a blank, and "%25zz" arrives as "%zz" and does not
  // decode; both are answered as not found.
  if (!id || base::TrimSpace(*id).empty()) return httpserver::WriteNotFound(w);
  // Placed after the path checks, so a malformed path is a plain 404 whether or not there is a
  // store.
  if (!requireStore(employees_.get(), w)) return;
  if (segments.size() == 1 && r.Method() == "PATCH") return handleUpdateEmployeeModel(r, w, *id);
  if (segments.size() == 1 && r.Method() == "DELETE") return handleFireEmployee(r, w, *id);
  httpserver::WriteNotFound(w);
}

void EmployeeRoutes::handleUpdateEmployeeModel(httpserver::Request& r, httpserver::ResponseWriter& w,
                                               const std::string& id) {
  updateEmployeeModelRequest body;
  // The body is read before the lock is taken, so a slow client does not hold up other changes to
  // the organisation.
  if (base::Status read = readJSON(r, body); !read) return writeError(w, read.error());

  // Held from loading the employee until the changed record is written. Without it, two edits
  // could start from the same record and the later write would undo the earlier one.
  std::unique_lock organisation = ::velmar::employees::HoldOrganisationLock();
  auto employee = employees_->GetEmployee(r.Context(), id);
  if (!employee) return writeError(w, unknownEmployee(employee.error()));
  auto settings = settings_->GetSettings(r.Context());
  if (!settings) return writeError(w, settings.error());
  // One reading of the clock stamps the conversation, the record and the notices alike.
  const base::Time now = clock_->Now();

  appliedEdit applied;
  // The edit works on the copy loaded above, so returning here leaves both the stored employee and
  // the conversation untouched.
  if (auto refused = applyEdit(body, settings->Model, *employee, applied)) return writeError(w, *refused);

  if (touchesParticipant(body) && hasParticipant(*employee)) {
    const domain::Employee& edited = *employee;
    // The callback receives the conversation and returns the changed one. It must run before the
    // employee is written: if it fails, the handler returns with the record unchanged.
    base::Status synced = conversations_->UpdateConversationParticipants(
        r.Context(), edited.ConversationID,
        [&](domain::Conversation conversation) -> base::Result<domain::Conversation> {
          for (domain::ConversationAgent& participant : conversation.Participants) {
            if (!isEmployeeEntry(participant, edited)) continue;
            // All four fields are copied whichever was sent, because a gender change may also have
            // replaced the appearance, and a new appearance clears the custom image.
            participant.Name = edited.Name;
            participant.Appearance = edited.Appearance;
            participant.CustomAppearanceImage = edited.CustomAppearanceImage;
            participant.Gender = edited.Gender;
          }
          conversation.UpdatedAt = now;
          return conversation;
        });
    if (!synced) return writeError(w, synced.error());
  }
  employee->UpdatedAt = now;
  if (base::Status written = employees_->UpdateEmployee(r.Context(), *employee); !written) {
    return writeError(w, written.error());
  }
  // What follows needs only the local copy, so the lock is not kept while notices are queued and
  // the answer is written.
  organisation.unlock();

  // The record is already stored at this point: an error answered from here reports a notice that
  // was not queued, not an edit that was undone. One request can cause both notices, the name's
  // first.
  if (hasParticipant(*employee)) {
    if (applied.name_changed) {
      if (base::Status sent = enqueueEmployeeNameChangeNotice(r.Context(), now, *employee); !sent) {
        return writeError(w, sent.error());
      }
    }
    if (applied.gender_changed) {
      if (base::Status sent = enqueueEmployeeGenderChangeNotice(r.Context(), now, *employee); !sent) {
        return writeError(w, sent.error());
      }
    }
  }
  writeEmployee(w, *settings, *employee);
}

// Marks the employee inactive and removes it from its conversation, but keeps the record with its
// IDs, so the list still shows it. Dismissing the same employee again finds no entry to remove and
// succeeds as before.
void EmployeeRoutes::handleFireEmployee(httpserver::Request& r, httpserver::ResponseWriter& w,
                                        const std::string& id) {
  std::unique_lock organisation = ::velmar::employees::HoldOrganisationLock();
  auto employee = employees_->GetEmployee(r.Context(), id);
  if (!employee) return writeError(w, unknownEmployee(employee.error()));
  static constexpr std::pair<std::string_view, std::string_view> kUndismissable[] = {
      {domain::kEmployeeRoleChairman, "董事长"},
      {domain::kEmployeeRoleExecutiveAssistant, "董事长助理"},
      {domain::kEmployeeRoleTeamLeader, "团队负责人"}};
  // Checked before anything is changed, so a refused dismissal leaves record and conversation as
  // they were. The label starts the refusal text, as in "团队负责人不能被开除".
  for (const auto& [role, label] : kUndismissable) {
    if (employee->Role == role) return writeError(w, refusal(std::string(label) + "不能被开除"));
  }
  const base::Time now = clock_->Now();
  employee->Status = std::string(domain::kEmployeeStatusInactive);
  employee->UpdatedAt = now;
  if (!employee->ConversationID.empty() && !employee->ParticipantID.empty()) {
    const domain::Employee& fired = *employee;
    base::Status removed = conversations_->UpdateConversationParticipants(
        r.Context(), fired.ConversationID,
        [&](domain::Conversation conversation) -> base::Result<domain::Conversation> {
          // The captured employee is the local copy, already marked inactive; only its two IDs are
          // used for the match.
          std::erase_if(conversation.Participants,
                        [&](const domain::ConversationAgent& participant) { return isEmployeeEntry(participant, fired); });
          conversation.UpdatedAt = now;
          return conversation;
        });
    if (!removed) return writeError(w, removed.error());
  }
  if (base::Status written = employees_->UpdateEmployee(r.Context(), *employee); !written) {
    return writeError(w, written.error());
  }
  organisation.unlock();
  // Comes after the record is stored and the lock released. The callback is optional, and an
  // employee without a conversation has no session to name.
  if (drop_session_ && !employee->ConversationID.empty()) drop_session_(employee->ConversationID);

  // The settings serve only the answer here, so failing to read them is reported after the
  // dismissal has taken effect.
  auto settings = settings_->GetSettings(r.Context());
  if (!settings) return writeError(w, settings.error());
  writeEmployee(w, *settings, *employee);
}

base::Status EmployeeRoutes::enqueueEmployeeNameChangeNotice(const base::Context& ctx, base::Time now,
                                                             const domain::Employee& employee) {
  const std::string name(base::TrimSpace(employee.Name));
  return inbox_->EnqueueAgentInboxMessage(
      ctx, profileNotice(now, employee, "<system message> 你的姓名已经更改为“" + name + "”。", "name", name));
}

base::Status EmployeeRoutes::enqueueEmployeeGenderChangeNotice(const base::Context& ctx, base::Time now,
                                                               const domain::Employee& employee) {
  const std::string label = domain::EmployeeGenderLabel(employee.Gender);
  // A gender without a label would leave the quotes in the message empty; nothing is queued then,
  // and that counts as success.
  if (label.empty()) return base::Ok();
  return inbox_->EnqueueAgentInboxMessage(
      ctx, profileNotice(now, employee, "<system message> 你的性别已经更改为“" + label + "”。", "gender",
                         employee.Gender));
}

}  // namespace velmar::api::employees

// An employee's model and toolbox as the phone reads and changes them, with the choices it may
// pick from: the configured models, the agents' tools, the skills of its workspace and the MCP
// servers.
#include <algorithm>
#include <mutex>
#include <optional>
#include <string>
#include <tuple>
#include <vector>

#include "internal/api/employees/employee_rules.h"
#include "internal/api/error_response.h"
#include "internal/api/json_response.h"
#include "internal/api/mobile/lookup_error.h"
#include "internal/api/mobile/member_payload.h"
#include "internal/api/mobile/mobile_companion.h"
#include "internal/api/read_json.h"
#include "internal/api/settings/model_options.h"
#include "internal/api/settings/tool_options.h"
#include "internal/base/text.h"
#include "internal/employees/organisation_lock.h"
#include "internal/modelcatalog/options.h"
#include "internal/resources/skill_discovery.h"
#include "internal/roletools/toolbox.h"
#include "internal/store/employee_store.h"
#include "internal/store/settings_store.h"

namespace velmar::api::mobile {
namespace {

struct MobileMCPServerOption {
  std::string Name;
  bool Enabled = false;
};

constexpr auto JsonFields(std::type_identity<MobileMCPServerOption>) {
  return std::tuple{base::JsonField("name", &MobileMCPServerOption::Name),
                    base::JsonField("enabled", &MobileMCPServerOption::Enabled)};
}

// Built by mobileEmployeeConfiguration both for a read and after a successful change, so the two
// answers have the same shape. Employee and Toolbox tell what the employee has; Models, Tools,
// Skills and MCPServers are the choices.
struct MobileEmployeeConfiguration {
  MobileCompanyMember Employee;
  std::string DefaultModelName;
  // Once hired, an employee's configuration no longer follows its position's template.
  bool UsesDefaultToolbox = false;
  domain::AgentToolboxConfig Toolbox;
  domain::AgentToolboxConfig DefaultToolbox;
  std::vector<std::string> LockedToolNames;
  std::vector<modelcatalog::Option> Models;
  std::vector<settings::ToolOptionPayload> Tools;
  std::vector<resources::SkillOption> Skills;
  std::vector<MobileMCPServerOption> MCPServers;
};

constexpr auto JsonFields(std::type_identity<MobileEmployeeConfiguration>) {
  using base::JsonField;
  using C = MobileEmployeeConfiguration;
  return std::tuple{JsonField("employee", &C::Employee),
                    JsonField("defaultModelName", &C::DefaultModelName),
                    JsonField("usesDefaultToolbox", &C::UsesDefaultToolbox),
                    JsonField("toolbox", &C::Toolbox),
                    JsonField("defaultToolbox", &C::DefaultToolbox),
                    JsonField("lockedToolNames", &C::LockedToolNames),
                    JsonField("models", &C::Models),
                    JsonField("tools", &C::Tools),
                    JsonField("skills", &C::Skills),
                    JsonField("mcpServers", &C::MCPServers)};
}

// Each field is optional so that a key left out can be told from one given as empty or false. The
// request's keys are in snake case, while the answer's are in camel case.
struct MobileEmployeeConfigurationRequest {
  std::optional<std::string> ModelName;
  std::optional<bool> UseDefaultToolbox;
  std::optional<domain::AgentToolboxConfig> ToolboxOverride;
};

constexpr auto JsonFields(std::type_identity<MobileEmployeeConfigurationRequest>) {
  using base::JsonField;
  using R = MobileEmployeeConfigurationRequest;
  return std::tuple{JsonField("model_name", &R::ModelName),
                    JsonField("use_default_toolbox", &R::UseDefaultToolbox),
                    JsonField("toolbox_override", &R::ToolboxOverride)};
}

// Returned by mobileEmployeeConfiguration: a plain read hands it to writeMobileCompanyLookupError,
// and the read after a change answers kErrConfigurationUnreadable in its place. The change itself
// checks earlier and writes kErrRuntimeConfigMissing.
const base::Error kErrMissingRuntimeConfig = base::Error::New("员工运行配置缺失");

const base::Error kErrConfigurationMalformed =
    base::Error::Sentinel("能力配置格式不正确", base::ErrorKind::kInvalidArgument);
const base::Error kErrNothingToUpdate =
    base::Error::Sentinel("没有需要更新的配置", base::ErrorKind::kInvalidArgument);
const base::Error kErrRuntimeConfigMissing =
    base::Error::Sentinel("员工运行配置缺失，请先完成数据升级", base::ErrorKind::kFailedPrecondition);
const base::Error kErrTemplateAfterOnboarding = base::Error::Sentinel(
    "员工入职后使用独立能力配置，不能恢复为岗位模板", base::ErrorKind::kInvalidArgument);
const base::Error kErrConfigurationNotSaved =
    base::Error::Sentinel("保存成员能力配置失败，请稍后重试", base::ErrorKind::kInternal);
const base::Error kErrConfigurationUnreadable =
    base::Error::Sentinel("读取更新后的能力配置失败，请稍后重试", base::ErrorKind::kInternal);

// The settings' default model first, then every provider's models, switched on or not, each ID once.
std::vector<modelcatalog::Option> modelOptions(const domain::ModelSettings& models) {
  std::vector<modelcatalog::Option> options;
  // The list is moved into appendModelOption and comes back as its result, so the result must be
  // assigned each time or the options gathered so far are lost.
  options = settings::appendModelOption(models.ProviderName, std::move(options), models.DefaultModel);
  for (const domain::ProviderSettings& provider : models.Providers) {
    for (const std::string& model : provider.Models) {
      options = settings::appendModelOption(provider.Name, std::move(options), model);
    }
  }
  return options;
}

// Switched-off servers are listed too, with their flag: "b" on, a blank name, and "a" off give "a"
// off, then "b" on.
std::vector<MobileMCPServerOption> mcpServerOptions(const domain::McpSettings& mcp) {
  std::vector<MobileMCPServerOption> servers;
  for (const domain::McpServerSettings& server : mcp.Servers) {
    // Trimming serves only this test; the name goes out exactly as the settings hold it.
    if (!base::TrimSpace(server.Name).empty())
      servers.push_back({.Name = server.Name, .Enabled = server.Enabled});
  }
  // Stable, so servers of equal name stay in the order of the settings.
  std::ranges::stable_sort(servers, {}, &MobileMCPServerOption::Name);
  return servers;
}

// The configuration as it is stored now. Its errors: the employee's and the settings' reads, and
// kErrMissingRuntimeConfig. Skills that cannot be discovered are no error: none are offered.
base::Result<MobileEmployeeConfiguration> mobileEmployeeConfiguration(const MobileCompanionDeps& deps,
                                                                      const base::Context& ctx,
                                                                      const std::string& employee_id) {
  // The employee is read first, so an unknown ID is reported as such even when the settings cannot
  // be read either.
  VELMAR_ASSIGN_OR_RETURN(domain::Employee employee, deps.Employees->GetEmployee(ctx, employee_id));
  VELMAR_ASSIGN_OR_RETURN(domain::Settings settings, deps.Settings->GetSettings(ctx));
  if (!employee.RuntimeConfig) return base::Fail(kErrMissingRuntimeConfig);
  // The local shared_ptr keeps this registry alive while listToolOptions works on the raw pointer.
  // Without a tool source the pointer is null.
  const std::shared_ptr<const toolapi::Registry> registry = deps.Tools ? deps.Tools->Current() : nullptr;
  auto skills = resources::DiscoverSkills(employee.WorkspacePath, deps.Skills);
  MobileEmployeeConfiguration configuration{
      .Employee = mobileCompanyMemberPayload(settings.Plugins.Installations, employee),
      .Models = modelOptions(settings.Model),
      .Tools = settings::listToolOptions(settings, registry.get()),
      .Skills = skills ? std::move(*skills) : std::vector<resources::SkillOption>{},
      .MCPServers = mcpServerOptions(settings.MCP)};
  // Copied from the member payload, which must therefore be built first; this way the top-level
  // values agree with those inside "employee".
  configuration.Toolbox = configuration.Employee.EffectiveToolbox;
  configuration.LockedToolNames = configuration.Employee.LockedToolNames;
  return configuration;
}

}  // namespace

void MobileCompanion::HandleMobileEmployeeConfiguration(httpserver::Request& r, httpserver::ResponseWriter& w,
                                                        const std::string& employee_id) {
  // Any method other than PATCH is answered as a read, which takes no lock.
  if (r.Method() == "PATCH") return handleMobileUpdateEmployeeConfiguration(r, w, employee_id);
  auto configuration = mobileEmployeeConfiguration(deps_, r.Context(), employee_id);
  if (!configuration) return writeMobileCompanyLookupError(w, configuration.error());
  writeJSON(w, 200, *configuration);
}

// Reading, changing and writing the record happen under the organisation lock, so that a change
// made meanwhile by another request (this one or the desktop's edit or dismissal) is not lost.
void MobileCompanion::handleMobileUpdateEmployeeConfiguration(httpserver::Request& r,
                                                              httpserver::ResponseWriter& w,
                                                              const std::string& employee_id) {
  MobileEmployeeConfigurationRequest body;
  if (!readJSON(r, body)) return writeError(w, kErrConfigurationMalformed);
  // Only presence counts: {} is refused here, but {"use_default_toolbox": false} passes and then
  // stores the record with nothing new except UpdatedAt.
  if (!body.ModelName && !body.UseDefaultToolbox && !body.ToolboxOverride) {
    return writeError(w, kErrNothingToUpdate);
  }

  // Taken only once the body is read and checked, so a slow or malformed request does not hold up
  // other changes. Each early return below releases it through the destructor.
  std::unique_lock organisation = ::velmar::employees::HoldOrganisationLock();
  auto employee = deps_.Employees->GetEmployee(r.Context(), employee_id);
  if (!employee) return writeMobileCompanyLookupError(w, employee.error());
  if (!employee->RuntimeConfig) return writeError(w, kErrRuntimeConfigMissing);
  // A reference into the employee just read, so the edits below change that local copy; nothing is
  // stored until UpdateEmployee.
  domain::EmployeeRuntimeConfig& config = *employee->RuntimeConfig;
  // " p/new " is stored as "p/new", and a blank name as an empty one. The name is not compared
  // with the offered models.
  if (body.ModelName) config.ModelName = std::string(base::TrimSpace(*body.ModelName));
  // This refuses the whole request: a model name sent along with it has changed only the local
  // copy and is dropped.
  if (body.UseDefaultToolbox.value_or(false)) return writeError(w, kErrTemplateAfterOnboarding);
  if (body.ToolboxOverride) {
    const domain::AgentToolboxConfig cleaned =
        employees::normalizeEmployeeToolboxOverride(*body.ToolboxOverride);
    // The new toolbox is worked out from the role and the cleaned override alone. The stored
    // toolbox is not passed in, so an override naming one skill does not add it to the skills
    // stored before.
    config.Toolbox =
        roletools::EditableToolbox(employee->Role, cleaned.ToolGroups, cleaned.Tools, cleaned.DisabledTools,
                                   cleaned.Skills, cleaned.DisabledMCPServers);
  }
  employee->UpdatedAt = clock_.Now().UTC();
  // Writes the whole employee record, not just the changed fields, which is why the read above
  // must happen under the same lock.
  if (!deps_.Employees->UpdateEmployee(r.Context(), *employee)) {
    return writeError(w, kErrConfigurationNotSaved);
  }
  // Released before the answer is built, so that reading settings and discovering skills does not
  // keep other changes waiting. The answer may therefore already show a later change by another
  // request.
  organisation.unlock();

  auto configuration = mobileEmployeeConfiguration(deps_, r.Context(), employee_id);
  // The change is already stored at this point, so this error means only that the new state could
  // not be shown. Sending the same request again sets the same values.
  if (!configuration) return writeError(w, kErrConfigurationUnreadable);
  writeJSON(w, 200, *configuration);
}

}  // namespace velmar::api::mobile

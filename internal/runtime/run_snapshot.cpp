// What a run freezes when it starts (settings, tools, skills), the model, effort and context window
// it runs with, and the tool checks that read the frozen copy.
#include <algorithm>
#include <chrono>

#include "internal/base/text.h"
#include "internal/httpclient/client.h"
#include "internal/resources/skill_discovery.h"
#include "internal/runtime/runtime.h"
#include "internal/runtime/skill_listing.h"
#include "internal/runtime/tool_access.h"
#include "internal/store/settings_store.h"

namespace velmar::runtime {
namespace {

// Used twice in initialContextWindow: as the deadline of the lookup's context and, as 3000 ms, as
// the limit of the HTTP client.
constexpr auto kContextWindowLookupLimit = std::chrono::seconds(3);
constexpr std::string_view kInvokeSkillTool = "invoke_skill";

llm::ToolSpec modelToolSpec(const toolapi::Spec& spec) {
  return {.Name = spec.Name, .Description = spec.Description, .Parameters = spec.Parameters};
}

// Returns a reference to the caller's string, so the pointed-to strings must outlive its use. The
// static empty string keeps the reference valid when every value is empty; the callers here copy
// the result at once.
const std::string& firstNonEmpty(std::initializer_list<const std::string*> values) {
  static const std::string kEmpty;
  for (const std::string* value : values) {
    if (!value->empty()) return *value;
  }
  return kEmpty;
}

}  // namespace

const resources::SkillEnvironment& Runtime::skillEnvironment() const {
  return options_.SkillEnvironment != nullptr ? *options_.SkillEnvironment : resources::OsSkillEnvironment();
}

// Null when the state has no run ID or nothing was stored for it; callers then fall back to live
// data. The pointer is shared, not a copy, so a change made through it is seen by every holder,
// and the snapshot lives on while held even if it leaves the map.
std::shared_ptr<runSnapshot> Runtime::snapshot(const domain::AgentState& state) const {
  if (state.Run.ID.empty()) return nullptr;
  return runSnapshots_.Load(state.Run.ID).value_or(nullptr);
}

domain::Settings Runtime::runSettings(const domain::AgentState& state) const {
  if (auto frozen = snapshot(state)) return frozen->Settings;
  return domain::DefaultSettings();
}

// Fills a snapshot that no one else can see and stores it as the last step. An early return on a
// settings or extension error therefore leaves the map as it was.
base::Status Runtime::prepareRunSnapshot(const base::Context& ctx, const domain::AgentState& state) {
  auto frozen = std::make_shared<runSnapshot>();
  frozen->Settings = domain::DefaultSettings();
  // With an incomplete set of stores the run uses default settings; a store that is there but
  // fails to read stops the preparation.
  if (options_.Stores.Complete()) {
    auto settings = options_.Stores.Settings->GetSettings(ctx);
    if (!settings) return base::Fail(base::Error::Wrap("读取设置失败", settings.error()));
    frozen->Settings = std::move(*settings);
  }
  // Built after the settings are loaded, because the extensions get them with the request.
  const extensions::ContextRequest request{
      .Conversation = state.Conversation, .Agent = state.AgentConfig, .Settings = frozen->Settings};

  // Two sets are needed: the first tells which tools come from extensions, the second which of
  // those are on. A tool in the first but not in the second is refused.
  std::set<std::string, std::less<>> extension_tools;
  std::set<std::string> extension_enabled;
  if (options_.Extensions) {
    VELMAR_ASSIGN_OR_RETURN(toolapi::ToolList contributed, options_.Extensions->Tools());
    for (const auto& tool : contributed) {
      const toolapi::Spec spec = tool->Spec();  // the name below views it
      if (auto name = base::TrimSpace(spec.Name); !name.empty()) extension_tools.emplace(name);
    }
    extension_enabled = options_.Extensions->EnabledToolNames(ctx, request);
  }
  auto skills = resources::DiscoverSkillEntries(state.Conversation.WorkspacePath, skillEnvironment());
  // A failed discovery counts as no skills, whereas an error from the extensions' own skills below
  // ends the preparation.
  std::vector<resources::SkillEntry> entries = skills ? std::move(*skills) : std::vector<resources::SkillEntry>{};
  if (options_.Extensions) {
    VELMAR_ASSIGN_OR_RETURN(std::vector<resources::SkillEntry> contributed,
                            options_.Extensions->ContributeSkills(ctx, request));
    entries.insert(entries.end(), contributed.begin(), contributed.end());
  }
  // A skill every agent may use needs the tool that loads it, whatever the toolbox grants.
  const bool skills_for_every_agent = std::ranges::any_of(entries, [](const resources::SkillEntry& entry) {
    return entry.ForEveryAgent() && entry.UserInvocable;
  });

  if (auto registry = Tools()) {
    for (const toolapi::Spec& spec : registry->List()) {
      // For an extension's tool the extensions alone decide, and the toolbox is not asked. Other
      // tools need the toolbox, with one exception: "invoke_skill" passes with a toolbox that does
      // not grant it if a user-invocable skill is open to every agent.
      const bool enabled = extension_tools.contains(spec.Name)
                               ? extension_enabled.contains(spec.Name)
                               : agentAllowsToolSpec(state.AgentConfig.Toolbox, spec) ||
                                     (skills_for_every_agent && spec.Name == kInvokeSkillTool);
      if (!enabled) continue;
      // Both are filled from the same decision, so the tools offered to the model and the names
      // that agentAllowsTool accepts stay in step.
      frozen->EnabledTools.insert(spec.Name);
      frozen->ToolSpecs.push_back(modelToolSpec(spec));
    }
  }
  frozen->SkillListing = skillListingFromEntries(entries, state.AgentConfig);
  frozen->SkillEntries = std::move(entries);
  // Takes the window known so far; freezeRunModel writes the ledger again when it runs with a
  // snapshot in place.
  frozen->TokenLedger.ContextWindow = state.ContextWindow;
  runSnapshots_.Store(state.Run.ID, std::move(frozen));
  return base::Ok();
}

// Without a snapshot only the toolbox decides, so the extension and skill rules of
// prepareRunSnapshot do not apply.
std::vector<llm::ToolSpec> Runtime::toolSpecs(const domain::AgentState& state) const {
  if (auto frozen = snapshot(state)) return frozen->ToolSpecs;
  std::vector<llm::ToolSpec> specs;
  if (auto registry = Tools()) {
    for (const toolapi::Spec& spec : registry->List()) {
      if (agentAllowsToolSpec(state.AgentConfig.Toolbox, spec)) specs.push_back(modelToolSpec(spec));
    }
  }
  return specs;
}

// Blank names are refused first, before a wildcard could let them through. A snapshot then settles
// the matter alone, so a tool registered after the run started is not accepted by its name.
// Without a snapshot the registered spec is checked, and for an unregistered tool just the name.
bool Runtime::agentAllowsTool(const domain::AgentState& state, std::string_view name) const {
  if (base::TrimSpace(name).empty()) return false;
  if (auto frozen = snapshot(state)) return frozen->EnabledTools.contains("*") || frozen->EnabledTools.contains(name);
  if (auto registry = Tools()) {
    if (auto tool = registry->Get(name)) return agentAllowsToolSpec(state.AgentConfig.Toolbox, tool->Spec());
  }
  return agentAllowsCapability(name, state.AgentConfig.Toolbox);
}

void Runtime::freezeRunModel(const base::Context& ctx, domain::AgentState& state) {
  const domain::Settings settings = runSettings(state);
  const ModelDefaults defaults = modelDefaults();
  // The agent's own choice comes first, then the engine's defaults, then the settings: with no
  // agent model, defaults "a" and settings "b" give "a". The name must be set before the next
  // step, which looks up the window for it.
  state.ModelName =
      firstNonEmpty({&state.AgentConfig.ModelName, &defaults.Model, &settings.Model.DefaultModel});
  state.ContextWindow = initialContextWindow(ctx, state, state.ModelName);
  // Has one more level than the model: the conversation's effort ranks below the agent's and above
  // the defaults.
  state.ReasoningEffort = firstNonEmpty({&state.AgentConfig.ReasoningEffort, &state.Conversation.ReasoningEffort,
                                         &defaults.ReasoningEffort, &settings.Model.DefaultReasoningEffort});
  if (auto frozen = snapshot(state)) frozen->TokenLedger.ContextWindow = state.ContextWindow;
}

void Runtime::SetModelDefaults(ModelDefaults defaults) {
  // Swaps in a whole new object instead of changing fields, so a reader on another thread gets
  // either the old defaults or the new ones, never a mixture.
  model_defaults_.store(std::make_shared<const ModelDefaults>(std::move(defaults)));
}

// Returns a copy, so a caller that reads both fields from it sees one consistent set. The stored
// pointer must not be null.
ModelDefaults Runtime::modelDefaults() const { return *model_defaults_.load(); }

int64_t Runtime::initialContextWindow(const base::Context& ctx, const domain::AgentState& state,
                                      std::string_view model) const {
  // A configured positive window wins and saves the lookup; zero or less means look it up.
  if (options_.ContextWindow > 0) return options_.ContextWindow;
  const domain::ProxySettings proxy = snapshot(state) ? snapshot(state)->Settings.Proxy : domain::ProxySettings{};
  auto [lookup_ctx, cancel] = base::WithTimeout(ctx, kContextWindowLookupLimit, Clock());
  auto client = httpclient::New(proxy.HTTP, proxy.HTTPS, proxy.NoProxy,
                                std::chrono::duration_cast<std::chrono::milliseconds>(kContextWindowLookupLimit));
  modelcatalog::ContextWindowCatalog& catalog =
      options_.Catalog != nullptr ? *options_.Catalog : modelcatalog::DefaultCatalog();
  auto window = catalog.LookupContextWindow(lookup_ctx, std::move(client), model);
  cancel();
  // A failed lookup and a model without a known window both give 0, so callers must read 0 as
  // unknown and not as a size.
  return window && *window ? **window : 0;
}

// The frozen name in the state comes first, so later changes to the agent or the defaults do not
// switch the model during a run. Unlike freezeRunModel it does not read the settings, so the
// result can be empty for a state that was never frozen.
std::string Runtime::requestModel(const domain::AgentState& state) const {
  const ModelDefaults defaults = modelDefaults();
  return firstNonEmpty({&state.ModelName, &state.AgentConfig.ModelName, &defaults.Model});
}

// Follows the order of freezeRunModel with the frozen effort in front, and likewise leaves out the
// settings.
std::string Runtime::requestReasoningEffort(const domain::AgentState& state) const {
  const ModelDefaults defaults = modelDefaults();
  return firstNonEmpty({&state.ReasoningEffort, &state.AgentConfig.ReasoningEffort,
                        &state.Conversation.ReasoningEffort, &defaults.ReasoningEffort});
}

}  // namespace velmar::runtime

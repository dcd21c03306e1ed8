/*
 * Repairs a settings record field by field and returns the repaired copy. Small helpers each do
 * one kind of repair, and the merge functions add the built-in positions and templates that the
 * record lacks. The choice of the default team comes last because it searches the merged
 * templates. Each replacement value must itself satisfy its rule, or a second pass would change
 * the record again.
 */
#include "internal/store/settings_normalize.h"

#include <algorithm>
#include <string>
#include <string_view>
#include <unordered_set>

#include "internal/base/text.h"
#include "internal/resources/appearance.h"
#include "internal/resources/builtin_agents.h"
#include "internal/resources/builtin_teams.h"

namespace velmar::store {
namespace {

bool Blank(std::string_view s) { return base::TrimSpace(s).empty(); }

// Trimming serves only the test: a value that is not blank keeps its surrounding blanks, so " x "
// stays " x ".
void DefaultIfBlank(std::string& value, std::string_view def) {
  if (Blank(value)) value = std::string(def);
}

// Zero stands for "not set", so zero itself cannot be chosen for a field that passes through here.
void DefaultIfZero(int64_t& value, int64_t def) {
  if (value == 0) value = def;
}

// Returns the trimmed form on a match, so " chairman-03 " becomes "chairman-03". The comparison is
// case-sensitive, and def is returned without being checked against allowed.
std::string OneOf(std::string_view value, const std::vector<std::string>& allowed, std::string_view def) {
  const std::string trimmed(base::TrimSpace(value));
  if (std::find(allowed.begin(), allowed.end(), trimmed) != allowed.end()) return trimmed;
  return std::string(def);
}

// "interrupt" stays only when exactly that; everything else queues.
std::string QueueOrInterrupt(std::string_view mode) {
  // Nothing is trimmed or lower-cased first, so "Interrupt" and " interrupt" both become the queue
  // mode.
  return std::string(mode == domain::kSpeechModeInterrupt ? domain::kSpeechModeInterrupt
                                                          : domain::kSpeechModeQueue);
}

bool TeamVisible(const domain::TeamConfig& team) { return team.UserVisible.value_or(true); }

// Serves positions and templates alike; the set holds its own copies of the IDs.
template <class Record>
std::unordered_set<std::string> IDs(const std::vector<Record>& records) {
  std::unordered_set<std::string> ids;
  for (const auto& r : records) ids.insert(r.ID);
  return ids;
}

}  // namespace

std::vector<domain::AgentConfig> mergeBuiltInAgents(const std::vector<domain::AgentConfig>& given,
                                                    const std::vector<domain::AgentConfig>& builtins) {
  // Just a shortcut: with nothing given, the loop below would append the same list.
  if (given.empty()) return builtins;
  std::vector<domain::AgentConfig> out = given;
  // The IDs come from the given list alone. With custom, B, custom given and built-ins A, B, C,
  // the result is custom, B, custom, A, C.
  const auto given_ids = IDs(given);
  for (const auto& builtin : builtins) {
    if (!given_ids.contains(builtin.ID)) out.push_back(builtin);
  }
  return out;
}

std::vector<domain::AgentConfig> mergeBuiltInAgents(const std::vector<domain::AgentConfig>& given) {
  return mergeBuiltInAgents(given, resources::BuiltInAgentConfigs());
}

std::vector<domain::TeamConfig> mergeBuiltInTeams(const std::vector<domain::TeamConfig>& given,
                                                  const std::vector<domain::TeamConfig>& builtins) {
  if (given.empty()) return builtins;
  std::vector<domain::TeamConfig> out = given;
  for (auto& team : out) {
    // A visibility that was given, true or false, is kept; only an absent one is looked up.
    if (team.UserVisible.has_value()) continue;
    for (const auto& builtin : builtins) {
      if (builtin.ID == team.ID) {
        // The built-in's own value may be absent too; the template then stays without one and
        // counts as visible.
        team.UserVisible = builtin.UserVisible;
        break;
      }
    }
  }
  const auto given_ids = IDs(given);
  for (const auto& builtin : builtins) {
    if (!given_ids.contains(builtin.ID)) out.push_back(builtin);
  }
  return out;
}

std::vector<domain::TeamConfig> mergeBuiltInTeams(const std::vector<domain::TeamConfig>& given) {
  return mergeBuiltInTeams(given, resources::BuiltInTeamConfigs());
}

domain::Settings normalizeSettings(domain::Settings s) {
  using namespace domain;

  // 1. Observability.
  if (!s.Observability.Enabled.has_value()) s.Observability.Enabled = true;
  DefaultIfZero(s.Observability.DetailRetentionDays, kDefaultDetailRetentionDays);
  DefaultIfZero(s.Observability.TraceRetentionDays, kDefaultTraceRetentionDays);
  DefaultIfZero(s.Observability.MetricRetentionDays, kDefaultMetricRetentionDays);
  DefaultIfZero(s.Observability.MaxStorageMiB, kDefaultMaxStorageMiB);

  // 2-4. Model. An output limit of 4096 was an old default that cut answers short: it is replaced.
  if (s.Model.Temperature == 0) s.Model.Temperature = kDefaultTemperature;
  // The match is exact: 4095 and 4097 stay. Saving also passes through here, so a limit of 4096
  // never reaches the file.
  if (s.Model.MaxOutputTokens == 0 || s.Model.MaxOutputTokens == 4096) {
    s.Model.MaxOutputTokens = kDefaultMaxOutputTokens;
  }

  // 5-6. Transcription.
  DefaultIfBlank(s.Transcription.Model, kDefaultTranscriptionModel);
  // Overwrites whatever flag came in. The key itself is left untrimmed, unlike the web-search keys
  // below.
  s.Transcription.APIKeyConfigured = !Blank(s.Transcription.APIKey);

  // 7-9. Text to speech.
  DefaultIfBlank(s.TextToSpeech.Model, kDefaultTextToSpeechModel);
  DefaultIfBlank(s.TextToSpeech.Voice, kDefaultTextToSpeechVoice);
  DefaultIfBlank(s.TextToSpeech.Language, kDefaultTextToSpeechLanguage);
  DefaultIfBlank(s.TextToSpeech.Instructions, kDefaultTextToSpeechInstructions);
  s.TextToSpeech.PlaybackMode = QueueOrInterrupt(s.TextToSpeech.PlaybackMode);
  s.TextToSpeech.VoiceSendMode = QueueOrInterrupt(s.TextToSpeech.VoiceSendMode);
  s.TextToSpeech.APIKeyConfigured = !Blank(s.TextToSpeech.APIKey);

  // 10-12. Web search.
  {
    const std::string provider = base::LowerTrimmed(s.WebSearch.Provider);
    s.WebSearch.Provider = (provider == kWebSearchTavily || provider == kWebSearchBrave)
                               ? provider
                               : std::string(kWebSearchTavily);
    if (s.WebSearch.MaxResults < 1 || s.WebSearch.MaxResults > 10)
      s.WebSearch.MaxResults = kDefaultWebSearchMaxResults;
    // Built anew rather than edited, so an entry under another name, such as "google", drops out
    // together with its key.
    std::map<std::string, WebSearchProviderSettings> providers;
    for (std::string_view name : {kWebSearchTavily, kWebSearchBrave}) {
      auto it = s.WebSearch.Providers.find(std::string(name));
      WebSearchProviderSettings p =
          it != s.WebSearch.Providers.end() ? it->second : WebSearchProviderSettings{};
      // Trimmed before the flag is set, so a key of blanks becomes empty and its flag false.
      p.APIKey = std::string(base::TrimSpace(p.APIKey));
      p.APIKeyConfigured = !p.APIKey.empty();
      if (name == kWebSearchTavily) {
        const std::string depth = base::LowerTrimmed(p.SearchDepth);
        p.SearchDepth = std::string(depth == kSearchDepthAdvanced ? kSearchDepthAdvanced : kSearchDepthBasic);
      } else {
        p.SearchDepth.clear();
      }
      providers[std::string(name)] = std::move(p);
    }
    s.WebSearch.Providers = std::move(providers);
  }

  // 13-17. The chairman and the executive assistant.
  DefaultIfBlank(s.Company.Owner.Title, kDefaultOwnerTitle);
  s.Company.Owner.Appearance =
      OneOf(s.Company.Owner.Appearance, resources::ChairmanAppearances(), kDefaultOwnerAppearance);
  // A blank ID is cleared and gets no default; any other ID stays untrimmed.
  if (Blank(s.Company.Assistant.AgentID)) s.Company.Assistant.AgentID.clear();
  DefaultIfBlank(s.Company.Assistant.Title, kDefaultAssistantTitle);
  s.Company.Assistant.Appearance =
      OneOf(s.Company.Assistant.Appearance, resources::ExecutiveAssistantAppearances(),
            kDefaultAssistantAppearance);

  // 19. Channels.
  if (Blank(s.Channels.DefaultWorkspacePath)) s.Channels.DefaultWorkspacePath = DefaultWorkspacePath();

  // 20-22. Built-ins and the default team template.
  s.Agents.Items = mergeBuiltInAgents(s.Agents.Items);
  // Must run before the choice below: a given "company_office" without a visibility first has to
  // take the built-in's hidden state, or it would count as visible and could become the default.
  s.Teams.Items = mergeBuiltInTeams(s.Teams.Items);
  auto usable = [](const TeamConfig& t) { return t.Enabled && TeamVisible(t); };
  // The ID and the usable test must hold for the same template; where several share the ID, one
  // usable among them is enough.
  const bool keep = std::any_of(s.Teams.Items.begin(), s.Teams.Items.end(), [&](const TeamConfig& t) {
    return t.ID == s.Teams.DefaultTeamTemplateID && usable(t);
  });
  if (!keep) {
    // Given templates stand before the appended built-ins, so the first usable given one wins.
    // With "off" disabled and "mine" enabled, a default of "off" becomes "mine"; with none usable
    // the ID ends up empty.
    auto first = std::find_if(s.Teams.Items.begin(), s.Teams.Items.end(), usable);
    s.Teams.DefaultTeamTemplateID = first != s.Teams.Items.end() ? first->ID : std::string();
  }
  return s;
}

}  // namespace velmar::store

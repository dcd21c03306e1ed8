/*
 * Turns the Markdown templates below a root folder into team configurations. ScanEmbeddedTeamDir
 * splits each file into header and body, passes the agentTypes list to ParseTeamAgentConfigs and
 * fills missing fields from fallbacks: ID from the file name, name from the ID, leader from the
 * first staff entry. Input it cannot use is skipped rather than reported, so a mistake in a
 * template shows up as a missing team or staff entry. The overload without arguments keeps its
 * result for the life of the process.
 */
#include "internal/resources/builtin_teams.h"

#include <algorithm>
#include <charconv>
#include <set>

#include "internal/base/text.h"
#include "internal/resources/frontmatter.h"
#include "internal/resources/resource_files.h"

namespace velmar::resources {
namespace {

constexpr std::string_view kTeamsRoot = "bundled_teams";

// A decimal integer greater than 0, as the whole text; 0 otherwise.
int64_t PositiveCount(std::string_view text) {
  // std::from_chars accepts a leading minus but not a plus, so "+3" would fail without this step.
  if (text.starts_with('+')) text.remove_prefix(1);  // a sign is part of a decimal integer's text
  int64_t n = 0;
  const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), n);
  // Parsing must reach the end of the text: "1.5" stops at the dot and gives 0. A number too large
  // for int64_t sets ec and gives 0 as well.
  if (ec != std::errc() || end != text.data() + text.size() || text.empty()) return 0;
  return n > 0 ? n : 0;
}

// Keeps empty parts and returns at least one part: "a;;b" gives three, and an empty text gives one
// empty string.
std::vector<std::string> SplitOn(std::string_view text, char sep) {
  std::vector<std::string> parts;
  size_t start = 0;
  while (true) {
    const size_t at = text.find(sep, start);
    parts.emplace_back(
        text.substr(start, at == std::string_view::npos ? std::string_view::npos : at - start));
    if (at == std::string_view::npos) return parts;
    start = at + 1;
  }
}

}  // namespace

std::vector<domain::TeamAgentConfig> ParseTeamAgentConfigs(const std::vector<std::string>& items) {
  std::vector<domain::TeamAgentConfig> out;
  std::set<std::string, std::less<>> seen;
  for (const std::string& raw : items) {
    const std::string_view item = base::TrimSpace(raw);
    if (item.empty()) continue;
    domain::TeamAgentConfig entry;
    // Without any colon the whole item is the position ID, semicolons included: "001;002" becomes
    // one type of that name, not two entries.
    if (item.find(':') == std::string_view::npos) {
      entry.Type = std::string(item);
    } else {
      for (const std::string& part : SplitOn(item, ';')) {
        const std::string_view p = base::TrimSpace(part);
        const size_t colon = p.find(':');
        if (colon == std::string_view::npos) continue;
        const std::string_view key = base::TrimSpace(p.substr(0, colon));
        const std::string_view value = base::TrimSpace(p.substr(colon + 1));
        if (key == "type") {
          entry.Type = std::string(value);
        } else if (key == "maxCount") {
          // An invalid count leaves the field as it was, so "maxCount:2;maxCount:0" still ends
          // with 2.
          if (int64_t n = PositiveCount(value); n > 0) entry.MaxCount = n;
        } else if (key == "initialCount") {
          if (int64_t n = PositiveCount(value); n > 0) entry.InitialCount = n;
        } else if (key == "autoJoin") {
          // Unlike the counts, the last autoJoin part decides in every case: any value other than
          // "true" sets the flag back to false.
          entry.AutoJoin = value == "true";
        }
      }
    }
    // Checked only after all parts are read, because a later "type" part may still replace an
    // earlier one.
    if (entry.Type.empty() || seen.contains(entry.Type)) continue;
    seen.insert(entry.Type);
    out.push_back(std::move(entry));
  }
  return out;
}

base::Result<std::vector<domain::TeamConfig>> ScanEmbeddedTeamDir(const EmbeddedFS& fs,
                                                                  std::string_view root) {
  std::vector<domain::TeamConfig> out;
  for (const std::string& path : MarkdownFilesUnder(fs, root)) {
    auto content = fs.ReadFile(path);
    if (!content) continue;
    FrontmatterDocument doc = ParseFrontmatter(*content);
    const Frontmatter& fm = doc.Header;

    const std::vector<std::string> items = fm.GetList({"agentTypes"});
    if (items.empty()) continue;
    std::vector<domain::TeamAgentConfig> staff = ParseTeamAgentConfigs(items);
    // Also guarantees that staff.front() below has an element to return.
    if (staff.empty()) continue;

    domain::TeamConfig team;
    team.ID = fm.Get({"id"});
    if (team.ID.empty()) team.ID = FileStem(path);
    team.Name = fm.Get({"name", "title", "displayName", "display_name"});
    if (team.Name.empty()) team.Name = team.ID;
    team.Description = fm.Get({"description"});
    team.CollaborationProtocol = std::string(base::TrimSpace(doc.Body));
    team.BuiltIn = true;
    team.BuiltInKey = team.ID;
    team.Enabled = true;
    team.UserVisible = fm.GetBool({"userVisible", "user_visible"}, true);
    team.LeaderAgentType = fm.Get({"leaderAgentType", "leader_agent_type"});
    // Has to run before staff is moved into the team on the next line.
    if (team.LeaderAgentType.empty()) team.LeaderAgentType = staff.front().Type;
    team.AgentTypes = std::move(staff);
    out.push_back(std::move(team));
  }
  return out;
}

std::vector<domain::TeamConfig> BuiltInTeamConfigs(const EmbeddedFS& fs) {
  auto teams = ScanEmbeddedTeamDir(fs, kTeamsRoot);
  return teams ? std::move(*teams) : std::vector<domain::TeamConfig>{};
}

std::vector<domain::TeamConfig> BuiltInTeamConfigs() {
  // Parsed once, as the built-in positions are: every settings read merges them in.
  static const std::vector<domain::TeamConfig> kTeams = BuiltInTeamConfigs(Bundled());
  // Callers get their own copy and can change it without touching the cached list. The static is
  // initialised once, even when several threads make the first call together.
  return kTeams;
}

}  // namespace velmar::resources

/*
 * Turns embedded Markdown files into agent records in two steps. A scan parses each file's header
 * and body into an AgentDefinition, filling gaps and skipping unusable files; a conversion then
 * maps each definition to an AgentConfig and expands its tools. The tree-based BuiltInAgentConfigs
 * runs both and sorts the result, and the overload without arguments keeps the outcome for the
 * program's own tree.
 */
#include "internal/resources/builtin_agents.h"

#include <algorithm>

#include "internal/base/text.h"
#include "internal/resources/frontmatter.h"
#include "internal/resources/resource_files.h"
#include "internal/toolcatalog/expand_tools.h"

namespace velmar::resources {

namespace {

constexpr std::string_view kAgentsRoot = "bundled_agents";
constexpr std::string_view kAgentPromptFile = "AGENTS.md";

}  // namespace

base::Result<std::vector<AgentDefinition>> ScanEmbeddedAgentDir(const EmbeddedFS& fs, std::string_view root,
                                                                std::string_view source) {
  std::vector<AgentDefinition> out;
  for (const std::string& path : MarkdownFilesUnder(fs, root)) {
    auto content = fs.ReadFile(path);
    // One unreadable file costs only its own position; the scan goes on.
    if (!content) continue;
    FrontmatterDocument doc = ParseFrontmatter(*content);
    const Frontmatter& fm = doc.Header;

    AgentDefinition def;
    def.ID = fm.Get({"id"});
    // Must come before the name, which falls back on the ID: a file 003.md with neither field gets
    // "003" for both.
    if (def.ID.empty()) def.ID = FileStem(path);
    def.Name = fm.Get({"name", "title"});
    if (def.Name.empty()) def.Name = def.ID;
    def.Description = fm.Get({"description", "when_to_use", "when-to-use"});
    def.WhenNotToUse = fm.Get({"when_not_to_use", "when-not-to-use", "whenNotToUse"});
    def.Tools = fm.GetList({"tools"});
    def.ToolGroups = fm.GetList({"toolGroups", "tool_groups", "tool-groups"});
    def.DisabledTools = fm.GetList({"disabledTools", "disabled_tools", "disabled-tools"});
    def.Skills = fm.GetList({"skills"});
    def.DisabledMCPServers =
        fm.GetList({"disabledMcpServers", "disabled_mcp_servers", "disabled-mcp-servers"});
    // A file that does not mention visibility yields a visible position.
    def.UserVisible = fm.GetBool({"userVisible", "user_visible"}, true);
    // Moves only the body out of doc; fm still refers to its header.
    def.Prompt = std::move(doc.Body);
    def.Source = std::string(source);
    // Tested on the trimmed prompt, so a body of mere whitespace counts as none. The description
    // has no fallback, unlike the name.
    if (base::TrimSpace(def.Prompt).empty() || def.Description.empty()) continue;
    out.push_back(std::move(def));
  }
  return out;
}

domain::AgentConfig AgentConfigFromDefinition(const AgentDefinition& definition) {
  domain::AgentConfig agent;
  agent.ID = definition.ID;
  agent.Name = definition.Name;
  agent.Description = definition.Description;
  // Decided by the source label alone, so a scan under another label gives records that are not
  // built in, though BuiltInKey is still set.
  agent.BuiltIn = definition.Source == kSourceBuiltin;
  agent.BuiltInKey = definition.ID;
  agent.Enabled = true;
  agent.UserVisible = definition.UserVisible;
  // Trimmed only here; the definition keeps the body as parsed.
  agent.SystemPrompt = std::string(base::TrimSpace(definition.Prompt));
  agent.PromptSources = {{.Path = std::string(kAgentPromptFile), .Enabled = true}};
  agent.Toolbox.ToolGroups = definition.ToolGroups;
  // The withheld tools take part in the expansion and are also stored by themselves below, as are
  // the unexpanded groups.
  agent.Toolbox.Tools =
      toolcatalog::ExpandTools(definition.ToolGroups, definition.Tools, definition.DisabledTools);
  agent.Toolbox.DisabledTools = definition.DisabledTools;
  agent.Toolbox.Skills = definition.Skills;
  agent.Toolbox.DisabledMCPServers = definition.DisabledMCPServers;
  return agent;
}

std::vector<domain::AgentConfig> BuiltInAgentConfigs(const EmbeddedFS& fs) {
  std::vector<domain::AgentConfig> out;
  auto definitions = ScanEmbeddedAgentDir(fs, kAgentsRoot, kSourceBuiltin);
  if (!definitions) return out;
  for (const AgentDefinition& def : *definitions) out.push_back(AgentConfigFromDefinition(def));
  // Stable, so positions that share an ID are both kept and stay in path order.
  std::stable_sort(out.begin(), out.end(),
                   [](const domain::AgentConfig& a, const domain::AgentConfig& b) { return a.ID < b.ID; });
  return out;
}

std::vector<domain::AgentConfig> BuiltInAgentConfigs() {
  // The program's tree never changes, and every settings read merges these positions in: they are
  // parsed once.
  static const std::vector<domain::AgentConfig> kPositions = BuiltInAgentConfigs(Bundled());
  // Returned by value: a caller may alter its copy without touching the shared list.
  return kPositions;
}

}  // namespace velmar::resources

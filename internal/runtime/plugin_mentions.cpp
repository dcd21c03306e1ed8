/*
 * Turns the plugin mentions of the trigger message into one prompt section. The message is looked
 * up first, then three lookups are built (enabled plugins, the run's tool names, usable skills),
 * and each mention is rendered against them into a block. A mention that fails a lookup yields an
 * empty block and is dropped without an error, so the caller sees either a heading with at least
 * one block or an empty string.
 */
#include "internal/runtime/plugin_mentions.h"

#include <algorithm>
#include <map>
#include <set>

#include "internal/base/text.h"
#include "internal/resources/skill_discovery.h"
#include "internal/resources/skill_invocation.h"
#include "internal/runtime/tool_access.h"

namespace velmar::runtime {
namespace {

using SkillIndex = std::map<std::string, resources::SkillEntry, std::less<>>;

// The returned pointer refers into state.Messages, so it holds only while that vector is left
// unchanged.
const domain::Message* triggerMessage(const domain::AgentState& state) {
  if (state.TriggerMessageID.empty()) return nullptr;
  for (const domain::Message& message : state.Messages) {
    if (message.ID == state.TriggerMessageID) return &message;
  }
  return nullptr;
}

// The skills the agent may invoke and the model is not barred from, by name; of equal names the
// one discovered last.
SkillIndex mentionableSkills(const domain::AgentState& state, const resources::SkillEnvironment& env) {
  SkillIndex index;
  auto skills = resources::DiscoverSkillEntries(state.Conversation.WorkspacePath, env);
  // A failed discovery is treated as having no skills: plugin blocks then list none and skill
  // mentions drop out, but the run goes on.
  if (!skills) return index;
  for (resources::SkillEntry& skill : *skills) {
    if (!skill.UserInvocable || skill.DisableModelInvocation) continue;
    if (!agentAllowsNamedCapability(state.AgentConfig.Toolbox.Skills, skill.Name)) continue;
    index.insert_or_assign(skill.Name, std::move(skill));
  }
  return index;
}

std::string pluginSource(const domain::PluginInstallation& plugin) {
  return std::string(resources::kSkillSourcePluginPrefix) + plugin.ID;
}

// Sorts its own copy, so the text does not depend on the order in which a plugin declares its
// names: {"b", "a"} gives "a、b".
std::string sortedList(std::vector<std::string> names) {
  if (names.empty()) return "无";
  std::ranges::sort(names);
  std::string out;
  for (const std::string& name : names) out += (out.empty() ? "" : "、") + name;
  return out;
}

std::string renderMentionedPlugin(const std::set<std::string, std::less<>>& tool_names, const SkillIndex& skills,
                                  const domain::PluginInstallation& plugin) {
  std::vector<std::string> tools;
  for (const std::string& tool : plugin.MCPToolNames) {
    if (tool_names.contains(tool)) tools.push_back(tool);
  }
  std::vector<std::string> plugin_skills;
  for (const std::string& name : plugin.Skills) {
    auto skill = skills.find(name);
    // The name alone is not enough, since the index holds one skill per name and a later one from
    // another source may have replaced the plugin's own. The source must be the plugin prefix
    // followed by this plugin's ID.
    if (skill != skills.end() && skill->second.Source == pluginSource(plugin)) plugin_skills.push_back(name);
  }
  std::string description(base::TrimSpace(plugin.Description));
  if (description.empty()) description = "未提供说明";
  return "## 插件：" + plugin.Name + "\n说明：" + description + "\n当前可用插件工具：" + sortedList(std::move(tools)) +
         "\n当前可用插件 Skill：" + sortedList(std::move(plugin_skills));
}

std::string renderMentionedSkill(const SkillIndex& skills, const domain::PluginInstallation& plugin,
                                 std::string_view skill_name) {
  auto found = skills.find(skill_name);
  if (found == skills.end() || found->second.Source != pluginSource(plugin)) return "";
  const resources::SkillEntry& skill = found->second;
  std::string_view short_name = skill.Name;
  // For plugin "pd", the skill "pd:deploy" is titled "deploy"; a name without that prefix is shown
  // whole. The view points into the index entry, which outlives this call.
  if (short_name.starts_with(plugin.ID + ":")) short_name.remove_prefix(plugin.ID.size() + 1);
  return "## " + plugin.Name + " / " + std::string(short_name) + "\n" + renderSkillInvocation(skill);
}

}  // namespace

std::string renderSkillInvocation(const resources::SkillEntry& skill) { return resources::SkillInvocation("", skill); }

std::string renderExplicitPluginMentions(const domain::AgentState& state, const PluginMentionContext& run) {
  const domain::Message* trigger = triggerMessage(state);
  if (trigger == nullptr || trigger->PluginMentions.empty()) return "";

  // Holds pointers into run.Installations, not copies. If two enabled installations share an ID,
  // emplace keeps the first.
  std::map<std::string, const domain::PluginInstallation*, std::less<>> enabled;
  for (const domain::PluginInstallation& plugin : run.Installations) {
    if (plugin.Enabled) enabled.emplace(plugin.ID, &plugin);
  }
  std::set<std::string, std::less<>> tool_names;
  for (const llm::ToolSpec& tool : run.Tools) tool_names.insert(tool.Name);
  const SkillIndex skills = mentionableSkills(state, run.Environment);

  std::vector<std::string> blocks;
  // Blocks follow the order of the mentions and repeated mentions are not merged.
  for (const domain::PluginMention& mention : trigger->PluginMentions) {
    auto plugin = enabled.find(mention.PluginID);
    if (plugin == enabled.end()) continue;
    std::string block;
    // A kind that matches neither constant leaves the block empty, so it is skipped below.
    if (mention.Kind == domain::kPluginMentionPlugin) block = renderMentionedPlugin(tool_names, skills, *plugin->second);
    if (mention.Kind == domain::kPluginMentionSkill) block = renderMentionedSkill(skills, *plugin->second, mention.SkillName);
    if (!block.empty()) blocks.push_back(std::move(block));
  }
  // Checked before the heading is written, so a heading never stands without a block.
  if (blocks.empty()) return "";
  std::string out =
      "# 用户显式选择的插件\n\n以下选择只对当前任务轮次有效。请优先使用所选插件关联能力；确有必要时可以使用其他已授权能力。"
      "此选择不会增加权限，也不会绕过工具审批。";
  for (const std::string& block : blocks) out += "\n\n" + block;
  return out;
}

}  // namespace velmar::runtime

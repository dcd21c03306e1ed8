// The mention catalog and the check of a message's mentions against it. A mention gives the agent
// nothing it does not have already, so both only read: the settings copy and the plugin folders.
#include <algorithm>
#include <map>
#include <set>
#include <utility>

#include "internal/base/text.h"
#include "internal/plugins/plugin_error.h"
#include "internal/plugins/service.h"
#include "internal/resources/plugin_skills.h"

namespace velmar::plugins {
namespace {

// One message for a plugin that is not among the enabled ones, one for an unknown kind or a plugin
// mention that carries a skill name, and one for a skill that is not on offer.
constexpr std::string_view kMentionedPluginGone = "所选插件已被卸载或停用，请重新选择";
constexpr std::string_view kMentionMalformed = "插件引用格式不正确，请重新选择";
constexpr std::string_view kMentionedSkillGone = "所选插件 Skill 已不可用，请重新选择";

}  // namespace

// Combines two sources: the skill names recorded in the settings and the skills found in the
// plugin folder now. A skill is offered only when both have it, so one deleted from disk drops out
// without a settings change.
std::vector<MentionSkill> Service::mentionSkills(const domain::PluginInstallation& installation) const {
  std::set<std::string, std::less<>> allowed;
  for (const std::string& name : installation.Skills) allowed.emplace(base::TrimSpace(name));
  const std::string prefix = installation.ID + ":";
  std::vector<MentionSkill> skills;
  for (resources::SkillEntry& skill :
       resources::DiscoverPluginSkillEntries(installedFolder(installation.ID), installation.ID)) {
    // The recorded names are compared with the full skill name, prefix included.
    if (!allowed.contains(skill.Name) || !skill.UserInvocable || skill.DisableModelInvocation) continue;
    // For the plugin "notes", "notes:write" gets the label "write"; a name without the prefix is
    // its own label. The label has to be built before the next line moves the name away.
    std::string label = skill.Name.starts_with(prefix) ? skill.Name.substr(prefix.size()) : skill.Name;
    skills.push_back({.Name = std::move(skill.Name), .Label = std::move(label), .Description = std::move(skill.Description)});
  }
  // The result is ordered by name, so it does not depend on the order in which the skills were
  // discovered.
  std::sort(skills.begin(), skills.end(), [](const MentionSkill& a, const MentionSkill& b) { return a.Name < b.Name; });
  return skills;
}

base::Result<std::vector<MentionPlugin>> Service::MentionCatalog(const base::Context& ctx) const {
  VELMAR_ASSIGN_OR_RETURN(domain::Settings settings, store_->GetSettings(ctx));
  std::vector<std::pair<std::string, MentionPlugin>> keyed;
  for (const domain::PluginInstallation& installation : settings.Plugins.Installations) {
    if (!installation.Enabled) continue;
    // The lowercase name is kept beside the record as its sort key, so it is computed once per
    // plugin and not in each comparison. Only ASCII letters are folded.
    keyed.emplace_back(base::ToLowerASCII(installation.Name), MentionPlugin{.ID = installation.ID,
                                                                        .Name = installation.Name,
                                                                        .Description = installation.Description,
                                                                        .Source = installation.Source,
                                                                        .Skills = mentionSkills(installation)});
  }
  // Being stable, the sort leaves plugins with equal keys, such as "Notes" and "notes", in the
  // order of the settings.
  std::stable_sort(keyed.begin(), keyed.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
  std::vector<MentionPlugin> catalog;
  for (auto& [key, plugin] : keyed) catalog.push_back(std::move(plugin));
  return catalog;
}

// Returns the mentions trimmed, without repeats and in the order of their first appearance. One
// bad mention fails the whole list, so a caller never gets a part of it.
base::Result<std::vector<domain::PluginMention>> Service::ValidateMentions(
    const base::Context& ctx, const std::vector<domain::PluginMention>& mentions) const {
  // A message without mentions returns before the settings are read, so it cannot fail on them.
  if (mentions.empty()) return std::vector<domain::PluginMention>{};
  VELMAR_ASSIGN_OR_RETURN(domain::Settings settings, store_->GetSettings(ctx));
  std::map<std::string, const domain::PluginInstallation*, std::less<>> enabled;
  for (const domain::PluginInstallation& installation : settings.Plugins.Installations) {
    // The map points into settings, which must stay unchanged while it is used. If an ID occurred
    // twice, the first enabled installation would count.
    if (installation.Enabled) enabled.emplace(installation.ID, &installation);
  }
  std::vector<domain::PluginMention> cleaned;
  for (const domain::PluginMention& mention : mentions) {
    const std::string_view id = base::TrimSpace(mention.PluginID);
    // The map's std::less<> comparator allows this lookup with a string_view, without building a
    // string. Disabled plugins were left out above, so they end up here like removed ones.
    auto found = enabled.find(id);
    if (found == enabled.end()) return base::Fail(packageError(kMentionedPluginGone));
    const domain::PluginInstallation& installation = *found->second;
    // The name is taken from the settings, so whatever plugin name the caller sent is replaced by
    // the current one.
    domain::PluginMention next{.Kind = mention.Kind, .PluginID = std::string(id), .PluginName = installation.Name};
    const std::string_view skill = base::TrimSpace(mention.SkillName);
    if (mention.Kind == domain::kPluginMentionPlugin) {
      if (!skill.empty()) return base::Fail(packageError(kMentionMalformed));
    } else if (mention.Kind == domain::kPluginMentionSkill) {
      // Uses the same function as the catalog, so a skill is accepted here exactly when the
      // catalog would offer it now. The plugin folder is read again for each skill mention.
      const std::vector<MentionSkill> skills = mentionSkills(installation);
      if (std::none_of(skills.begin(), skills.end(), [&](const MentionSkill& s) { return s.Name == skill; })) {
        return base::Fail(packageError(kMentionedSkillGone));
      }
      next.SkillName = std::string(skill);
    } else {
      return base::Fail(packageError(kMentionMalformed));
    }
    const bool repeated = std::any_of(cleaned.begin(), cleaned.end(), [&](const domain::PluginMention& earlier) {
      // Compared after trimming, so " notes " and "notes" are one mention. The plugin name is left
      // out because it follows from the ID. A plugin and one of its skills remain two mentions,
      // since their kinds differ.
      return earlier.Kind == next.Kind && earlier.PluginID == next.PluginID && earlier.SkillName == next.SkillName;
    });
    if (!repeated) cleaned.push_back(std::move(next));
  }
  return cleaned;
}

}  // namespace velmar::plugins

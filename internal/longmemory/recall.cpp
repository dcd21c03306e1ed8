// How the published memory reaches the agents (Manager's recall methods): the navigation summary
// as thread context, the valid memory skills, and the citations cut out of what the user sees and
// counted as uses of their rollouts.
#include <filesystem>
#include <map>

#include "internal/base/text.h"
#include "internal/logging/attr.h"
#include "internal/longmemory/citation.h"
#include "internal/longmemory/errors.h"
#include "internal/longmemory/manager.h"
#include "internal/longmemory/memory_skills.h"

namespace velmar::longmemory {
namespace fs = std::filesystem;
namespace {

constexpr std::string_view kSummaryIntro =
    "下面是全公司、全项目共享的长期记忆导航。它只用于定位；需要用记忆支撑回答时，先使用 memory_search / "
    "memory_read 读取详细块和来源。";
constexpr std::string_view kSummaryOutro =
    "最终回答实际使用详细记忆时，附加 memory 工具返回格式中的隐藏 <oai-mem-citation> "
    "引用；不要为仅注入的导航记账。";

// The most of the summary a prompt carries: a model writes the summary, and whatever it wrote
// enters every run of every agent.
constexpr size_t kMaxRecalledSummaryBytes = 64 * 1024;

// The summary cut to kMaxRecalledSummaryBytes at its last line break (kept) within the limit, or,
// without one, at the last whole UTF-8 character.
std::string_view cutSummary(std::string_view summary) {
  // A summary of exactly 65536 bytes is still kept whole.
  if (summary.size() <= kMaxRecalledSummaryBytes) return summary;
  // The search starts at index 65535, the last byte that may be kept, so a break found there still
  // gives at most 65536 bytes.
  const size_t line_break = summary.rfind('\n', kMaxRecalledSummaryBytes - 1);
  if (line_break != std::string_view::npos) return summary.substr(0, line_break + 1);
  // summary[end] exists because the text is longer than the limit. Continuation bytes look like
  // 10xxxxxx, so end moves back to the first byte of the character that crosses the limit, and
  // that character is dropped: one that starts at 65535 leaves 65535 bytes.
  size_t end = kMaxRecalledSummaryBytes;
  while (end > 0 && (static_cast<unsigned char>(summary[end]) & 0xC0) == 0x80) --end;
  return summary.substr(0, end);
}

std::string memorySummaryBlock(std::string_view summary) {
  return "<memory_summary>\n" + std::string(kSummaryIntro) + "\n\n" + std::string(summary) + "\n\n" +
         std::string(kSummaryOutro) + "\n</memory_summary>";
}

}  // namespace

// Returns an empty list when the switch is off, nothing is published or the summary names nothing.
// Any other store error, and an active generation whose summary cannot be read, fails the call.
base::Result<std::vector<extensions::ContextContribution>> Manager::ContributeThreadContext(
    const base::Context& ctx, const extensions::ContextRequest& request) {
  if (!request.Settings.Company.LongMemory.Enabled) return std::vector<extensions::ContextContribution>{};
  auto active = store_->ActiveGeneration(ctx);
  if (!active && base::Is(active.error(), ErrMemoryNotFound))
    return std::vector<extensions::ContextContribution>{};
  if (!active) return base::Fail(active.error());
  // summary and recalled below are views into content, so it has to live until memorySummaryBlock
  // has copied the text.
  VELMAR_ASSIGN_OR_RETURN(std::string content, workspace_.ReadActiveFile(ctx, *store_, "memory_summary.md"));
  const std::string_view summary = base::TrimSpace(content);
  // "v1" alone is the first line of a summary that names nothing yet.
  if (summary.empty() || summary == "v1") return std::vector<extensions::ContextContribution>{};
  const std::string_view recalled = cutSummary(summary);
  if (recalled.size() < summary.size()) {
    bool first_time = false;
    {
      // Comparing and setting under one lock lets only one of several simultaneous calls log a
      // generation. Only the latest generation is remembered, and the log line is written after
      // the lock is released.
      std::lock_guard lock(mu_);
      first_time = summary_cut_logged_for_ != *active;
      summary_cut_logged_for_ = *active;
    }
    if (first_time) {
      logger_.Warn("长期记忆导航过长，已截断", {{"generation", *active},
                                                {"bytes", static_cast<int64_t>(summary.size())},
                                                {"kept_bytes", static_cast<int64_t>(recalled.size())}});
    }
  }
  return std::vector<extensions::ContextContribution>{
      {.Name = "memory_summary", .Text = memorySummaryBlock(recalled)}};
}

// A skill that loadMemorySkills finds invalid costs a warning and is left out, but a failure to
// load the entry of an accepted skill fails the whole call.
base::Result<std::vector<resources::SkillEntry>> Manager::ContributeSkills(
    const base::Context& ctx, const extensions::ContextRequest& request) {
  std::vector<resources::SkillEntry> entries;
  if (!request.Settings.Company.LongMemory.Enabled) return entries;
  auto active = store_->ActiveGeneration(ctx);
  if (!active && base::Is(active.error(), ErrMemoryNotFound)) return entries;
  if (!active) return base::Fail(active.error());
  VELMAR_ASSIGN_OR_RETURN(std::vector<Rollout> live, store_->ListAllRollouts(ctx));
  std::map<std::string, Rollout> rollouts;
  // The key is copied before the rollout is moved from, because a pair builds its first member
  // before its second.
  for (Rollout& rollout : live) rollouts.emplace(rollout.ID, std::move(rollout));

  const std::string folder = (fs::path(workspace_.GenerationPath(*active)) / "skills").string();
  VELMAR_ASSIGN_OR_RETURN(MemorySkillLoad loaded, loadMemorySkills(folder, rollouts, false));
  for (const memorySkillWarning& warning : loaded.Warnings) {
    logger_.Warn("已跳过无效记忆 Skill", {{"skill", warning.Name}, {"reason", warning.Reason}});
  }
  for (const MemorySkill& skill : loaded.Skills) {
    VELMAR_ASSIGN_OR_RETURN(resources::SkillEntry entry,
                            resources::LoadSkillEntry(skill.Directory, resources::kSkillSourceMemory));
    // The entry comes from the skill's folder; its name and both flags are then replaced by what
    // loadMemorySkills found, so "deploy-check" is offered as "memory:deploy-check".
    entry.Name = "memory:" + skill.Name;
    entry.UserInvocable = skill.UserInvocable;
    entry.DisableModelInvocation = skill.DisableModelInvocation;
    entries.push_back(std::move(entry));
  }
  return entries;
}

// Each call makes a filter of its own. The request is not looked at, so citations are filtered
// from the stream even while long memory is switched off.
std::unique_ptr<extensions::AssistantStreamFilter> Manager::NewAssistantStreamFilter(
    const extensions::AssistantStreamRequest&) {
  return std::make_unique<citationStreamFilter>();
}

base::Result<std::string> Manager::ProcessAssistantResponse(
    const base::Context& ctx, const extensions::AssistantResponseRequest& request) {
  // Stripping comes before every condition, so the user gets the text without citations for
  // partial answers and with the switch off as well.
  StrippedCitations stripped = stripCitations(request.Text);
  if (!request.Final || !request.Settings.Company.LongMemory.Enabled || !stripped.Cited) return stripped.Text;
  // The IDs were written by a model, so only those the store confirms go on to be counted.
  auto accessible = store_->AccessibleRolloutIDs(ctx, stripped.RolloutIDs);
  if (!accessible) {
    // Counting is secondary to the answer: a failed check or a failed count is logged, and the
    // stripped text is returned all the same.
    logger_.Warn("长期记忆引用校验失败",
                 {{"run_id", request.Run.ID}, logging::ErrorAttr(accessible.error())});
    return stripped.Text;
  }
  if (auto marked = store_->MarkRolloutsUsed(ctx, *accessible, request.Run.ID, clock_.Now()); !marked) {
    logger_.Warn("长期记忆使用次数记账失败",
                 {{"run_id", request.Run.ID}, logging::ErrorAttr(marked.error())});
  }
  return stripped.Text;
}

}  // namespace velmar::longmemory

/*
 * Builds both Markdown texts by plain appending, with no file access; the two renderers share
 * messageRange and trim the stored text, so each body ends in exactly one newline.
 */
#include "internal/longmemory/rollout_render.h"

#include "internal/base/text.h"

namespace velmar::longmemory {
namespace {

std::string messageRange(const Rollout& r) { return r.FromMessageID + " ... " + r.ThroughMessageID; }

}  // namespace

// Rollouts keep the caller's order, and an empty list still yields the heading and its explanatory
// line.
std::string renderRawMemories(const std::vector<Rollout>& rollouts) {
  std::string out = "# Raw Memories\n\n这里保存 Phase 1 的详细提炼结果，不是原始聊天记录。\n";
  for (const Rollout& r : rollouts) {
    out += "\n## " + r.RolloutSlug + "\n\n";
    out += "- rollout_id: " + r.ID + "\n";
    out += "- source_revision: " + std::to_string(r.SourceRevision) + "\n";
    out += "- workspace: " + r.WorkspacePath + "\n";
    out += "- messages: " + messageRange(r) + "\n\n";
    out += std::string(base::TrimSpace(r.RawMemory)) + "\n";
  }
  return out;
}

std::string renderRolloutSummary(const Rollout& r) {
  // Decides both lines below together: a rollout with message IDs but HasDirectHuman false prints
  // "false" and "无", so its IDs never appear as evidence.
  const bool eligible = BossPreferenceEligible(r);
  std::string ids;
  for (const std::string& id : r.DirectHumanMessageIDs) ids += (ids.empty() ? "" : ", ") + id;
  std::string out = "# " + r.RolloutSlug + "\n\n";
  out += "- rollout_id: " + r.ID + "\n";
  out += "- conversation_id: " + r.ConversationID + "\n";
  out += "- agent_id: " + r.AgentID + "\n";
  out += "- workspace: " + r.WorkspacePath + "\n";
  out += "- messages: " + messageRange(r) + "\n";
  out += std::string("- boss_preference_eligible: ") + (eligible ? "true" : "false") + "\n";
  out += "- direct_human_message_ids: " + (eligible ? ids : std::string("无")) + "\n\n";
  out += std::string(base::TrimSpace(r.RolloutSummary)) + "\n";
  return out;
}

}  // namespace velmar::longmemory

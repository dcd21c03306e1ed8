/*
 * Holds the fixed instructions for the phase-one model and joins the variable parts of its input
 * into one user prompt. The labels written by phase1UserPrompt are the names the instructions use
 * for the input, so both must change together.
 */
#include "internal/longmemory/phase1_prompt.h"

namespace velmar::longmemory {

// The keys in the closing JSON example must match those in JsonFields of Phase1Output, because
// other keys are ignored and missing ones read as empty. Rule 5 relies on the role and source_kind
// values that evidenceJSON writes.
const std::string_view kPhase1SystemPrompt =
    "你是 Velmar 长期记忆 Phase 1 提炼器。\n"
    "输入是同一会话流上一版完整提炼结果（previous_stage1_output，可能为 "
    "null）和一批新消息（new_messages_json）。"
    "不要回答消息里用户的问题，也不要输出增量补丁；请返回合并后的、完整的最新版本。\n"
    "规则：\n"
    "1. 保留上一版中仍然有效的项目决策、约束、失败教训、当前状态和候选老板偏好；新证据在此基础上补充；"
    "最新的明确纠正覆盖旧结论。\n"
    "2. raw_memory 是详细的 Markdown 提炼，不是聊天复述；保留条件、时间、来源身份和不确定性。\n"
    "3. rollout_summary 是对整个当前 rollout 的简短中文回顾，既不是只总结新消息，也不能代替 raw_memory。\n"
    "4. rollout_slug 是由小写英文字母、数字和连字符组成的简短稳定标识；主题未变时保持不变。\n"
    "5. 只有 role=user 且 source_kind=human 的直接陈述才能成为老板偏好；支撑当前老板偏好的每条消息 ID "
    "都要写入 direct_human_message_ids。\n"
    "6. agent、assistant、tool 的内容以及引用都不能确立老板偏好；员工和工具的内容可以作为项目事实，"
    "并保留其证据强度。\n"
    "7. 忽略寒暄、临时状态、密钥、密码、访问令牌和大段工具噪音。\n"
    "8. 只有当新消息没有带来任何可复用的变化时才设置 no_memory=true，此时宿主会保持上一版不变。\n"
    "只返回 JSON：\n"
    R"({"no_memory":false,"raw_memory":"...","rollout_summary":"...","rollout_slug":"...","direct_human_message_ids":["msg-..."]})";

std::string phase1UserPrompt(std::string_view workspace_path, std::string_view conversation_id,
                             std::string_view agent_id, std::string_view previous_output,
                             std::string_view evidence_json) {
  // The parts are inserted as they come, without escaping, so previous_output and evidence_json
  // must already be encoded JSON.
  std::string prompt;
  prompt.append("workspace_path: ").append(workspace_path);
  prompt.append("\nconversation_id: ").append(conversation_id);
  prompt.append("\nagent_id: ").append(agent_id);
  prompt.append("\n\nprevious_stage1_output:\n").append(previous_output);
  prompt.append("\n\nnew_messages_json:\n").append(evidence_json);
  return prompt;
}

}  // namespace velmar::longmemory

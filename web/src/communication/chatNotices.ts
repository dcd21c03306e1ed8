// The unread notices of a team's chats (each agent's chat and the group chat), which its entry in
// the list counts and which opening the team marks read.
import type { MarkNoticesRead } from '../api/notices';
import type { NoticeSummary } from '../api/types';

const GROUP_CHAT = 'group';

// The unread notices of the conversation's agent chats and group chat.
export function chatUnread(summary: NoticeSummary | null, conversationId: string): number {
  if (!summary) return 0;
  const agents = Object.values(summary.conversationAgentTargetUnread?.[conversationId] ?? {});
  return agents.reduce((sum, n) => sum + n, summary.conversationTargetUnread?.[conversationId] ?? 0);
}

// One mark-read call per chat of the conversation that has unread notices.
export function openedChatReads(summary: NoticeSummary | null, conversationId: string): MarkNoticesRead[] {
  if (!summary) return [];
  const reads: MarkNoticesRead[] = [];
  for (const [agentId, count] of Object.entries(summary.conversationAgentTargetUnread?.[conversationId] ?? {})) {
    if (count > 0) reads.push({ conversation_id: conversationId, target_type: 'agent', target_id: agentId, agent_id: agentId });
  }
  if ((summary.conversationTargetUnread?.[conversationId] ?? 0) > 0) {
    reads.push({ conversation_id: conversationId, target_type: GROUP_CHAT, target_id: GROUP_CHAT });
  }
  return reads;
}

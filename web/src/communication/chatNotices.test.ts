import { describe, expect, it } from 'vitest';
import type { NoticeSummary } from '../api/types';
import { chatUnread, openedChatReads } from './chatNotices';

function summary(part: Partial<NoticeSummary>): NoticeSummary {
  return {
    totalUnread: 0,
    byConversation: {},
    byTarget: null,
    companyCommunicationUnread: 0,
    teamManagementUnread: 0,
    conversationTargetUnread: {},
    conversationAgentTargetUnread: {},
    ...part,
  };
}

const busy = summary({
  totalUnread: 6,
  // c1 also has a company message and a team-management notice: neither is a chat of the team.
  byConversation: { c1: 6, c2: 1 },
  conversationAgentTargetUnread: { c1: { p1: 2, p2: 1 }, c2: { p1: 1 } },
  conversationTargetUnread: { c1: 1 },
});

describe('chat notices', () => {
  it.each<[string, NoticeSummary | null, string, number]>([
    ['no summary yet', null, 'c1', 0],
    ['agents and the group chat', busy, 'c1', 4],
    ['agents only', busy, 'c2', 1],
    ['another team', busy, 'c3', 0],
    ['nothing unread', summary({}), 'c1', 0],
  ])('%s: counts the chats', (_name, s, id, want) => {
    expect(chatUnread(s, id)).toBe(want);
  });

  it('marks each unread chat of the opened team read', () => {
    expect(openedChatReads(busy, 'c1')).toEqual([
      { conversation_id: 'c1', target_type: 'agent', target_id: 'p1', agent_id: 'p1' },
      { conversation_id: 'c1', target_type: 'agent', target_id: 'p2', agent_id: 'p2' },
      { conversation_id: 'c1', target_type: 'group', target_id: 'group' },
    ]);
    expect(openedChatReads(busy, 'c2')).toEqual([{ conversation_id: 'c2', target_type: 'agent', target_id: 'p1', agent_id: 'p1' }]);
  });

  it.each<[string, NoticeSummary | null]>([
    ['no summary yet', null],
    ['nothing unread', summary({})],
    ['zero counts', summary({ conversationAgentTargetUnread: { c1: { p1: 0 } }, conversationTargetUnread: { c1: 0 } })],
  ])('%s: marks nothing', (_name, s) => {
    expect(openedChatReads(s, 'c1')).toEqual([]);
  });
});

// The shapes of what the local API answers, as far as the page reads them.

export interface Participant {
  id: string;
  employeeId?: string;
  type: string;
  name: string;
  title?: string;
  role?: string;
  appearance?: string;
  customAppearanceImage?: string;
  gender?: string;
  isLeader?: boolean;
}

// A team's settings as its conversation carries them.
export interface ConversationTeam {
  teamTemplateId?: string;
  name?: string;
  description?: string;
  collaborationProtocol?: string;
  leaderAgentType?: string;
  agentTypes?: { type: string; maxCount?: number; initialCount?: number; autoJoin?: boolean }[];
}

export interface Conversation {
  id: string;
  kind: string;
  title: string;
  teamId?: string;
  team?: ConversationTeam;
  defaultAgentId: string;
  workspacePath: string;
  sidebarOrder?: number;
  reasoningEffort: string;
  participants: Participant[];
  archivedAt: string | null;
  updatedAt: string;
}

export interface MessageAttachment {
  type: string;
  mimeType?: string;
  dataUrl?: string;
  path?: string;
  name?: string;
  sizeBytes?: number;
}

export interface ConversationNotice {
  channel?: string;
  senderName?: string;
  title?: string;
  summary?: string;
  status?: string;
}

// A message as the API builds it; "content" is the text of its text blocks.
export interface Message {
  id: string;
  conversationId: string;
  agentId: string;
  role: string;
  content: string;
  attachments: MessageAttachment[];
  createdAt: string;
  runId: string | null;
  turnId: string | null;
  contextOnly: boolean;
  notice: ConversationNotice | null;
}

// An event object: "type", "runId", "conversationId", "createdAt" and the event's payload keys.
export interface AgentEvent {
  type: string;
  runId: string;
  conversationId: string;
  createdAt: string;
  [key: string]: unknown;
}

export interface RunSnapshot {
  id: string;
  conversationId: string;
  agentId: string;
  turnId: string;
  status: string;
  createdAt: string;
  events: AgentEvent[];
}

export interface ConversationItem {
  id: string;
  sequence: number;
  kind: 'message' | 'notice' | 'event';
  turnId: string;
  runId: string | null;
  agentId: string;
  createdAt: string;
  message?: Message;
  notice?: ConversationNotice | null;
  event?: AgentEvent;
}

export interface ConversationTurn {
  id: string;
  conversationId: string;
  agentId: string;
  status: string;
  createdAt: string;
  startedAt: string;
  runs: RunSnapshot[];
  items: ConversationItem[];
}

export interface TurnPage {
  conversation: Conversation;
  turns: ConversationTurn[];
  eventCursor: number;
  pageInfo: { oldestCursor: string; newestCursor: string; hasMoreBefore: boolean; turnLimit: number };
}

// What the work-creating calls answer; the status there is always "queued".
export interface WorkRef {
  id: string;
  conversationId: string;
  agentId: string;
  status: string;
}

export interface PermissionRequest {
  id: string;
  runId: string;
  conversationId?: string;
  agentId?: string;
  toolCall: { id: string; name: string; arguments: unknown };
  toolSpec?: { name: string; description?: string };
  justification?: string;
  workspacePath?: string;
  createdAt: string;
}

export interface PermissionRecord {
  request: PermissionRequest;
  status: string;
  reason?: string;
  grantedScope?: string;
  resolvedAt?: string;
  context: {
    conversationId?: string;
    conversationTitle?: string;
    teamName?: string;
    projectName?: string;
    agentId?: string;
    agentName?: string;
    employeeTitle?: string;
  };
}

export interface NoticeTargetCount {
  scope: string;
  conversationId?: string;
  targetType: string;
  targetId: string;
  count: number;
}

export interface NoticeSummary {
  totalUnread: number;
  byConversation: Record<string, number>;
  byTarget: NoticeTargetCount[] | null;
  companyCommunicationUnread: number;
  teamManagementUnread: number;
  // Group-chat notices per conversation.
  conversationTargetUnread: Record<string, number>;
  // Agent-chat notices per conversation, then per participant.
  conversationAgentTargetUnread: Record<string, Record<string, number>>;
}

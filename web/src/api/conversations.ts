// Calls of the conversations feature.
import { jsonBody, request } from './request';
import type { Conversation, Participant, TurnPage } from './types';

const path = (id: string) => `/api/conversations/${encodeURIComponent(id)}`;

export const TURN_PAGE_LIMIT = 50;

export interface CreateConversationInput {
  creation_mode: 'empty' | 'template';
  team_template_id: string;
  workspace_path: string;
  workspace_roots: string[];
  title: string;
}

export interface TeamAgentType {
  type: string;
  maxCount?: number;
  initialCount?: number;
  autoJoin?: boolean;
}

export type TeamSettingsChange =
  | { agentTypes: TeamAgentType[] }
  | { description: string; collaborationProtocol: string; agentTypes: TeamAgentType[] }
  | { restoreDefaults: true };

export interface TurnPageQuery {
  turnLimit?: number;
  before?: string;
  agentId?: string;
}

export interface NewEmployeeInput {
  source: string;
  template_id: string;
  name: string;
  gender: string;
  appearance: string;
  title: string;
  description: string;
  personality: unknown;
  runtime_config: unknown;
}

// The lines around a line of a file of the conversation's workspace.
export interface FileReference {
  path: string;
  requestedLine: number;
  totalLines: number;
  startLine: number;
  endLine: number;
  lines: { number: number; text: string }[] | null;
  truncated: boolean;
}

function query(values: Record<string, string | number | undefined>): string {
  const params = new URLSearchParams();
  for (const [key, value] of Object.entries(values)) {
    if (value !== undefined && value !== '') params.set(key, String(value));
  }
  const text = params.toString();
  return text ? `?${text}` : '';
}

export const conversationsApi = {
  list: (signal?: AbortSignal) =>
    request<{ conversations: Conversation[] }>('/api/conversations', { signal }).then((r) => r.conversations ?? []),
  listArchived: () =>
    request<{ conversations: Conversation[] }>('/api/conversations?archived=only').then((r) => r.conversations ?? []),
  activeRuns: (signal?: AbortSignal) =>
    request<{ conversationIds: string[] }>('/api/company/active-runs', { signal }).then((r) => r.conversationIds ?? []),
  create: (input: CreateConversationInput) =>
    request<{ conversation: Conversation }>('/api/conversations', jsonBody('POST', input)).then((r) => r.conversation),
  turnPage: (id: string, q: TurnPageQuery = {}, signal?: AbortSignal) =>
    request<TurnPage>(path(id) + query({ turnLimit: q.turnLimit ?? TURN_PAGE_LIMIT, before: q.before, agentId: q.agentId }), { signal }),
  rename: (id: string, title: string) =>
    request<{ conversation: Conversation }>(path(id), jsonBody('PATCH', { title })).then((r) => r.conversation),
  archive: (id: string) =>
    request<{ conversation: Conversation }>(`${path(id)}/archive`, { method: 'POST' }).then((r) => r.conversation),
  restore: (id: string) =>
    request<{ conversation: Conversation }>(`${path(id)}/restore`, { method: 'POST' }).then((r) => r.conversation),
  remove: (id: string) => request<{ status: string }>(path(id), { method: 'DELETE' }),
  setSidebarOrder: (conversationIds: string[]) =>
    request<{ conversations: Conversation[] }>('/api/conversations/sidebar-order', jsonBody('PUT', { conversationIds })).then(
      (r) => r.conversations,
    ),
  setWorkspace: (id: string, workspacePath: string) =>
    request<{ conversation: Conversation }>(`${path(id)}/workspace`, jsonBody('PATCH', { workspace_path: workspacePath })).then(
      (r) => r.conversation,
    ),
  updateTeam: (id: string, change: TeamSettingsChange) =>
    request<{ conversation: Conversation }>(`${path(id)}/team`, jsonBody('PATCH', change)).then((r) => r.conversation),
  employeeDraft: (id: string, templateId: string) =>
    request<{ draft: unknown }>(`${path(id)}/employees/draft` + query({ template_id: templateId })).then((r) => r.draft),
  hireEmployee: (id: string, input: NewEmployeeInput) =>
    request<{ participant: Participant }>(`${path(id)}/employees`, jsonBody('POST', input)),
  fileReference: (id: string, filePath: string, line: number, signal?: AbortSignal) =>
    request<FileReference>(`${path(id)}/file-reference` + query({ path: filePath, line }), { signal }),
};

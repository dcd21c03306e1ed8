// Calls of the message-notices feature.
import { jsonBody, request } from './request';
import type { NoticeSummary } from './types';

export interface MarkNoticesRead {
  ids?: string[];
  status?: string;
  scope?: string;
  conversation_id?: string;
  run_id?: string;
  agent_id?: string;
  employee_id?: string;
  target_type?: string;
  target_id?: string;
}

export const noticesApi = {
  summary: (signal?: AbortSignal) =>
    request<{ summary: NoticeSummary }>('/api/message-notices/summary', { signal }).then((r) => r.summary),
  markRead: (body: MarkNoticesRead) =>
    request<{ updated: number }>('/api/message-notices/read', jsonBody('POST', body)).then((r) => r.updated),
};

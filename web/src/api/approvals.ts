// Calls of the approvals feature: tool permission requests and their answers.
import { jsonBody, request } from './request';
import type { PermissionRecord } from './types';

export type ApprovalScope = 'once' | 'run';

// The reason sent with a rejection unless the chairman gives one.
export const DEFAULT_REJECT_REASON = '用户拒绝';

const path = (id: string) => `/api/permissions/${encodeURIComponent(id)}`;

export const approvalsApi = {
  list: (state: 'pending' | 'handled', signal?: AbortSignal) =>
    request<{ permissions: PermissionRecord[] }>(`/api/permissions?state=${state}`, { signal }).then((r) => r.permissions ?? []),
  summary: (signal?: AbortSignal) =>
    request<{ pendingCount: number }>('/api/permissions/summary', { signal }).then((r) => r.pendingCount),
  approve: (id: string, scope: ApprovalScope) => request<unknown>(`${path(id)}/approve`, jsonBody('POST', { scope })),
  reject: (id: string, reason: string = DEFAULT_REJECT_REASON) =>
    request<unknown>(`${path(id)}/reject`, jsonBody('POST', { reason })),
};

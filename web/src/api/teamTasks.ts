// Calls of the task board that the office's board opens: the company's tasks or a team's.
import { request } from './request';

export interface TeamTask {
  id: string;
  title: string;
  status: string;
  priority: string;
  assigneeEmployeeId?: string;
  revision: number;
}

export const teamTasksApi = {
  list: (conversationId: string | null, signal?: AbortSignal) =>
    request<{ tasks: TeamTask[] }>(
      conversationId ? `/api/conversations/${encodeURIComponent(conversationId)}/team-tasks` : '/api/company/team-tasks',
      { signal },
    ).then((r) => r.tasks ?? []),
};

// Calls of the task board: the company's tasks or a team's (by its conversation), one task with
// its agents' plans, a new task, and the actions on a task. Every action carries the revision the
// board last saw, so that a task changed meanwhile is refused rather than overwritten.
import { jsonBody, request } from './request';

export interface TeamTaskProgress {
  completed: number;
  total: number;
  percent: number;
}

export interface TeamTask {
  id: string;
  teamId: string;
  conversationId: string;
  parentTaskId?: string;
  dependencyTaskIds?: string[];
  title: string;
  detail?: string;
  acceptanceCriteria: string;
  status: string;
  priority: string;
  assigneeEmployeeId?: string;
  collaboratorEmployeeIds?: string[];
  dueAt?: string;
  resultSummary?: string;
  verificationEvidence?: string[];
  blocker?: string;
  needsChairmanDecision?: boolean;
  origin: string;
  dispatchStatus: string;
  dispatchMessage?: string;
  cancelReason?: string;
  revision: number;
  createdAt: string;
  updatedAt: string;
  progress?: TeamTaskProgress;
}

export interface TeamTaskPlanItem {
  id: string;
  content: string;
  status: string;
  note?: string;
  order: number;
}

export interface TeamTaskPlan {
  taskId: string;
  employeeId: string;
  revision: number;
  todos: TeamTaskPlanItem[] | null;
}

export interface TeamTaskWithPlans extends TeamTask {
  plans?: TeamTaskPlan[];
}

export interface TeamTaskFilter {
  status: string;
  teamId: string;
  includeArchived: boolean;
}

export interface NewTeamTask {
  teamId?: string;
  parentTaskId?: string;
  dependencyTaskIds: string[];
  title: string;
  detail: string;
  acceptanceCriteria: string;
  priority: string;
  assigneeEmployeeId: string;
  // RFC 3339, or null for none.
  dueAt: string | null;
}

export type TeamTaskAction =
  | 'claim'
  | 'block'
  | 'submit'
  | 'accept'
  | 'reject'
  | 'resume'
  | 'assign'
  | 'cancel'
  | 'archive'
  | 'retry_dispatch';

// What an action carries besides the revision: the blocker, the feedback, the cancel reason, the
// new assignee, or the result and its evidence.
export interface TeamTaskActionBody {
  assigneeEmployeeId?: string;
  resultSummary?: string;
  verificationEvidence?: string[];
  blocker?: string;
  feedback?: string;
  reason?: string;
}

// The board's root: a team's tasks live under its conversation, the company's under the company.
const boardPath = (conversationId: string | null) =>
  conversationId ? `/api/conversations/${encodeURIComponent(conversationId)}/team-tasks` : '/api/company/team-tasks';

function filterQuery(filter: Partial<TeamTaskFilter>): string {
  const params = new URLSearchParams();
  if (filter.status) params.set('status', filter.status);
  if (filter.teamId) params.set('teamId', filter.teamId);
  if (filter.includeArchived) params.set('includeArchived', 'true');
  const text = params.toString();
  return text ? `?${text}` : '';
}

export const teamTasksApi = {
  list: (conversationId: string | null, filter: Partial<TeamTaskFilter> = {}, signal?: AbortSignal) =>
    request<{ tasks: TeamTask[] | null }>(boardPath(conversationId) + filterQuery(filter), { signal }).then((r) => r.tasks ?? []),
  get: (conversationId: string | null, taskId: string, signal?: AbortSignal) =>
    request<{ task: TeamTaskWithPlans }>(`${boardPath(conversationId)}/${encodeURIComponent(taskId)}`, { signal }).then((r) => r.task),
  create: (conversationId: string | null, task: NewTeamTask) =>
    request<{ task: TeamTask }>(boardPath(conversationId), jsonBody('POST', task)).then((r) => r.task),
  act: (conversationId: string | null, task: Pick<TeamTask, 'id' | 'revision'>, action: TeamTaskAction, body: TeamTaskActionBody = {}) =>
    request<{ task: TeamTask }>(
      `${boardPath(conversationId)}/${encodeURIComponent(task.id)}/${action}`,
      jsonBody('POST', { ...body, expectedRevision: task.revision }),
    ).then((r) => r.task),
};

// One change of the board's live stream (live/teamTaskStream.ts).
export interface TeamTaskChange {
  type: string;
  task: TeamTask;
  conversationId: string;
  teamId: string;
}

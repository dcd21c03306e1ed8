// Calls of the chairman's desk: the chairman's todos and the reminders.
import { jsonBody, request } from './request';

export interface ChairmanTodo {
  id: string;
  title: string;
  detail?: string;
  status: string;
  priority: string;
  assigneeEmployeeId?: string;
  dueAt?: string;
  archivedAt?: string;
  createdAt: string;
  updatedAt: string;
}

export interface TodoFilter {
  status: string;
  priority: string;
  assigneeEmployeeId: string;
  includeArchived: boolean;
}

export interface TodoInput {
  title: string;
  detail: string;
  status: string;
  priority: string;
  assigneeEmployeeId: string;
  // RFC 3339, or null for none.
  dueAt: string | null;
}

export interface Reminder {
  id: string;
  conversationId: string;
  targetAgentId: string;
  targetEmployeeId: string;
  message: string;
  scheduleType: string;
  nextRemindAt: string;
  intervalSeconds?: number;
  cronExpression?: string;
  timeZone?: string;
  repeatCount?: number;
  status: string;
  triggerCount: number;
}

export interface ReminderFilter {
  status: string;
  conversationId: string;
  targetAgentId: string;
  targetEmployeeId: string;
  includeArchived: boolean;
}

export interface ReminderInput {
  message: string;
  targetEmployeeId: string;
  scheduleType: 'interval' | 'cron';
  intervalSeconds: number;
  cronExpression: string;
  timeZone: string;
  repeatCount: number;
}

export type ReminderAction = 'cancel' | 'pause' | 'resume' | 'archive';

// The filter as a query: empty choices and an unticked "archived" are left out.
function query(filter: Record<string, string | boolean>): string {
  const params = new URLSearchParams();
  for (const [key, value] of Object.entries(filter)) {
    if (value === true) params.set(key, 'true');
    else if (typeof value === 'string' && value !== '') params.set(key, value);
  }
  const text = params.toString();
  return text ? `?${text}` : '';
}

const todoPath = (id: string) => `/api/chairman-todos/${encodeURIComponent(id)}`;

export const chairmanDeskApi = {
  todos: (filter: TodoFilter, signal?: AbortSignal) =>
    request<{ todos: ChairmanTodo[] }>('/api/chairman-todos' + query({ ...filter }), { signal }).then((r) => r.todos ?? []),
  createTodo: (input: TodoInput) => request<{ todo: ChairmanTodo }>('/api/chairman-todos', jsonBody('POST', input)).then((r) => r.todo),
  updateTodo: (id: string, change: Partial<TodoInput>) =>
    request<{ todo: ChairmanTodo }>(todoPath(id), jsonBody('PATCH', change)).then((r) => r.todo),
  deleteTodo: (id: string) => request<unknown>(todoPath(id), { method: 'DELETE' }),
  reminders: (filter: ReminderFilter, signal?: AbortSignal) =>
    request<{ reminders: Reminder[] }>('/api/reminders' + query({ ...filter }), { signal }).then((r) => r.reminders ?? []),
  createReminder: (input: ReminderInput) =>
    request<{ reminder: Reminder }>('/api/reminders', jsonBody('POST', input)).then((r) => r.reminder),
  reminderAction: (id: string, action: ReminderAction) =>
    request<{ reminder: Reminder }>(`/api/reminders/${encodeURIComponent(id)}/${action}`, { method: 'POST' }).then((r) => r.reminder),
};

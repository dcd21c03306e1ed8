// Each call goes to its method and path with its body, through the request function.
import { afterEach, describe, expect, it, vi } from 'vitest';
import { approvalsApi } from './approvals';
import { chatApi, type OutgoingMessage } from './chat';
import { conversationsApi } from './conversations';
import { chairmanDeskApi } from './chairmanDesk';
import { noticesApi } from './notices';
import { projectApi } from './project';
import { teamTasksApi } from './teamTasks';
import { workspacesApi } from './workspaces';

const message: OutgoingMessage = {
  content: 'hello',
  agent_id: 'e1',
  reasoning_effort: '',
  tool_permission_mode: 'full_access',
  plugin_mentions: [],
  diagnostics: { capture: 'summary' },
  attachments: [],
};
const command = { agent_id: 'e1', reasoning_effort: '', diagnostics: { capture: 'summary' as const } };

afterEach(() => vi.unstubAllGlobals());

describe('calls', () => {
  it.each<[string, () => Promise<unknown>, string, string, unknown]>([
    ['list', () => conversationsApi.list(), 'GET', '/api/conversations', undefined],
    ['archived', () => conversationsApi.listArchived(), 'GET', '/api/conversations?archived=only', undefined],
    ['active runs', () => conversationsApi.activeRuns(), 'GET', '/api/company/active-runs', undefined],
    ['turn page', () => conversationsApi.turnPage('c 1'), 'GET', '/api/conversations/c%201?turnLimit=50', undefined],
    ['older page of one agent', () => conversationsApi.turnPage('c1', { before: 'cur', agentId: 'e1', turnLimit: 20 }), 'GET', '/api/conversations/c1?turnLimit=20&before=cur&agentId=e1', undefined],
    ['create', () => conversationsApi.create({ creation_mode: 'template', team_template_id: 't', workspace_path: '/w', workspace_roots: [], title: '' }), 'POST', '/api/conversations', { creation_mode: 'template', team_template_id: 't', workspace_path: '/w', workspace_roots: [], title: '' }],
    ['rename', () => conversationsApi.rename('c1', 'New'), 'PATCH', '/api/conversations/c1', { title: 'New' }],
    ['archive', () => conversationsApi.archive('c1'), 'POST', '/api/conversations/c1/archive', undefined],
    ['restore', () => conversationsApi.restore('c1'), 'POST', '/api/conversations/c1/restore', undefined],
    ['delete', () => conversationsApi.remove('c1'), 'DELETE', '/api/conversations/c1', undefined],
    ['sidebar order', () => conversationsApi.setSidebarOrder(['b', 'a']), 'PUT', '/api/conversations/sidebar-order', { conversationIds: ['b', 'a'] }],
    ['office workspace', () => conversationsApi.setWorkspace('c1', '/w'), 'PATCH', '/api/conversations/c1/workspace', { workspace_path: '/w' }],
    ['team defaults', () => conversationsApi.updateTeam('c1', { restoreDefaults: true }), 'PATCH', '/api/conversations/c1/team', { restoreDefaults: true }],
    ['employee draft', () => conversationsApi.employeeDraft('c1', 'developer'), 'GET', '/api/conversations/c1/employees/draft?template_id=developer', undefined],
    ['file reference', () => conversationsApi.fileReference('c1', '/w/a.ts', 7), 'GET', '/api/conversations/c1/file-reference?path=%2Fw%2Fa.ts&line=7', undefined],
    ['message', () => chatApi.send('c1', message), 'POST', '/api/conversations/c1/messages', message],
    ['pending input', () => chatApi.queueInput('c1', message), 'POST', '/api/conversations/c1/pending-inputs', message],
    ['rewrite', () => chatApi.rewriteTurn('c1', 't1', { content: 'x', plugin_mentions: [], attachments: [] }), 'POST', '/api/conversations/c1/turns/t1/rewrite', { content: 'x', plugin_mentions: [], attachments: [] }],
    ['self-review', () => chatApi.selfReview('c1', { ...command, prompt: 'look at tools' }), 'POST', '/api/conversations/c1/self-review', { ...command, prompt: 'look at tools' }],
    ['compress', () => chatApi.compress('c1', command), 'POST', '/api/conversations/c1/compress', command],
    ['cancel', () => chatApi.cancelRun('r1'), 'POST', '/api/runs/r1/cancel', undefined],
    ['pending approvals', () => approvalsApi.list('pending'), 'GET', '/api/permissions?state=pending', undefined],
    ['handled approvals', () => approvalsApi.list('handled'), 'GET', '/api/permissions?state=handled', undefined],
    ['approval summary', () => approvalsApi.summary(), 'GET', '/api/permissions/summary', undefined],
    ['approve once', () => approvalsApi.approve('p1', 'once'), 'POST', '/api/permissions/p1/approve', { scope: 'once' }],
    ['approve for the run', () => approvalsApi.approve('p1', 'run'), 'POST', '/api/permissions/p1/approve', { scope: 'run' }],
    ['reject', () => approvalsApi.reject('p1'), 'POST', '/api/permissions/p1/reject', { reason: '用户拒绝' }],
    ['notice summary', () => noticesApi.summary(), 'GET', '/api/message-notices/summary', undefined],
    ['notices read', () => noticesApi.markRead({ conversation_id: 'c1', scope: 'conversation' }), 'POST', '/api/message-notices/read', { conversation_id: 'c1', scope: 'conversation' }],
    ['workspace options', () => workspacesApi.options(), 'GET', '/api/workspace-options', undefined],
    ['pick a folder', () => workspacesApi.pick('/w'), 'POST', '/api/workspace-options/pick-directory', { initial_path: '/w' }],
    ['project status', () => projectApi.status('/w s'), 'GET', '/api/project-status?workspace_path=%2Fw+s', undefined],
    ['a commit', () => projectApi.commit('/w', 'abc1234'), 'GET', '/api/project-git/commit?workspace_path=%2Fw&hash=abc1234', undefined],
    ['branch switch', () => projectApi.switchBranch('/w', 'dev'), 'POST', '/api/project-git/switch', { workspace_path: '/w', branch: 'dev' }],
    ['git commit', () => projectApi.commitAll('/w', 'msg'), 'POST', '/api/project-git/commit', { workspace_path: '/w', message: 'msg' }],
    ['git push', () => projectApi.push('/w'), 'POST', '/api/project-git/push', { workspace_path: '/w' }],
    ['read a file', () => projectApi.file('/w', 'a/b.txt'), 'GET', '/api/project-files?workspace_path=%2Fw&path=a%2Fb.txt', undefined],
    ['create a file', () => projectApi.createFile('/w', 'a.txt', 'file', 'x'), 'POST', '/api/project-files', { workspace_path: '/w', path: 'a.txt', type: 'file', content: 'x' }],
    ['save a file', () => projectApi.saveFile('/w', 'a.txt', 'y'), 'PUT', '/api/project-files', { workspace_path: '/w', path: 'a.txt', content: 'y' }],
    ['delete a file', () => projectApi.deleteFile('/w', 'a.txt'), 'DELETE', '/api/project-files', { workspace_path: '/w', path: 'a.txt' }],
    ['team positions', () => conversationsApi.updateTeam('c1', { agentTypes: [{ type: 'developer', maxCount: 2 }] }), 'PATCH', '/api/conversations/c1/team', { agentTypes: [{ type: 'developer', maxCount: 2 }] }],
    ['todos filtered', () => chairmanDeskApi.todos({ status: 'pending', priority: '', assigneeEmployeeId: 'e1', includeArchived: true }), 'GET', '/api/chairman-todos?status=pending&assigneeEmployeeId=e1&includeArchived=true', undefined],
    ['create a todo', () => chairmanDeskApi.createTodo({ title: 't', detail: '', status: 'pending', priority: 'high', assigneeEmployeeId: '', dueAt: null }), 'POST', '/api/chairman-todos', { title: 't', detail: '', status: 'pending', priority: 'high', assigneeEmployeeId: '', dueAt: null }],
    ['update a todo', () => chairmanDeskApi.updateTodo('todo1', { status: 'completed' }), 'PATCH', '/api/chairman-todos/todo1', { status: 'completed' }],
    ['delete a todo', () => chairmanDeskApi.deleteTodo('todo1'), 'DELETE', '/api/chairman-todos/todo1', undefined],
    ['reminders filtered', () => chairmanDeskApi.reminders({ status: 'paused', conversationId: 'c1', targetAgentId: '', targetEmployeeId: 'e1', includeArchived: false }), 'GET', '/api/reminders?status=paused&conversationId=c1&targetEmployeeId=e1', undefined],
    ['create a reminder', () => chairmanDeskApi.createReminder({ message: 'm', targetEmployeeId: 'e1', scheduleType: 'interval' as const, intervalSeconds: 60, cronExpression: '', timeZone: 'UTC', repeatCount: 0 }), 'POST', '/api/reminders', { message: 'm', targetEmployeeId: 'e1', scheduleType: 'interval' as const, intervalSeconds: 60, cronExpression: '', timeZone: 'UTC', repeatCount: 0 }],
    ...(['cancel', 'pause', 'resume', 'archive'] as const).map((a): [string, () => Promise<unknown>, string, string, unknown] => [`reminder ${a}`, () => chairmanDeskApi.reminderAction('rem1', a), 'POST', `/api/reminders/rem1/${a}`, undefined]),
    ['company tasks', () => teamTasksApi.list(null), 'GET', '/api/company/team-tasks', undefined],
    ['team tasks', () => teamTasksApi.list('c1'), 'GET', '/api/conversations/c1/team-tasks', undefined],
  ])('%s', async (_, call, method, path, body) => {
    const fetchMock = vi.fn(async () => new Response('{}'));
    vi.stubGlobal('fetch', fetchMock);
    await call();
    expect(fetchMock).toHaveBeenCalledTimes(1);
    const [url, init] = fetchMock.mock.calls[0] as unknown as [string, RequestInit];
    expect(url).toBe(path);
    expect(init.method ?? 'GET').toBe(method);
    expect(init.body === undefined ? undefined : JSON.parse(String(init.body))).toEqual(body);
  });

  it('reads the key each answer is used by', async () => {
    vi.stubGlobal('fetch', async () => new Response('{"conversations":null}'));
    await expect(conversationsApi.list()).resolves.toEqual([]);
    vi.stubGlobal('fetch', async () => new Response('{"run":{"id":"r1","status":"queued"}}'));
    await expect(chatApi.compress('c1', command)).resolves.toEqual({ id: 'r1', status: 'queued' });
    vi.stubGlobal('fetch', async () => new Response('{"pendingCount":3}'));
    await expect(approvalsApi.summary()).resolves.toBe(3);
  });
});

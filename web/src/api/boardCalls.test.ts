// The employee profile's and the task board's calls go to their method and path with their body.
import { afterEach, describe, expect, it, vi } from 'vitest';
import { employeesApi } from './employees';
import { teamTasksApi } from './teamTasks';

afterEach(() => vi.unstubAllGlobals());

const newTask = { dependencyTaskIds: ['t0'], title: 'T', detail: '', acceptanceCriteria: 'A', priority: 'normal', assigneeEmployeeId: '', dueAt: null };
const toolbox = { toolGroups: ['files'], tools: [], disabledTools: [], skills: [], disabledMcpServers: [] };

describe('calls', () => {
  it.each<[string, () => Promise<unknown>, string, string, unknown]>([
    ['employees', () => employeesApi.list(), 'GET', '/api/employees', undefined],
    ['model and effort', () => employeesApi.update('e 1', { model_name: 'p/m', reasoning_effort: 'high' }), 'PATCH', '/api/employees/e%201', { model_name: 'p/m', reasoning_effort: 'high' }],
    ['name', () => employeesApi.update('e1', { name: 'N' }), 'PATCH', '/api/employees/e1', { name: 'N' }],
    ['portrait', () => employeesApi.update('e1', { appearance: 'style-02', custom_appearance_image: '' }), 'PATCH', '/api/employees/e1', { appearance: 'style-02', custom_appearance_image: '' }],
    ['custom image', () => employeesApi.update('e1', { custom_appearance_image: 'data:image/png;base64,AA==' }), 'PATCH', '/api/employees/e1', { custom_appearance_image: 'data:image/png;base64,AA==' }],
    ['gender', () => employeesApi.update('e1', { gender: 'female' }), 'PATCH', '/api/employees/e1', { gender: 'female' }],
    ['personality', () => employeesApi.update('e1', { personality: 'calm' }), 'PATCH', '/api/employees/e1', { personality: 'calm' }],
    ['own toolbox', () => employeesApi.update('e1', { toolbox_override: toolbox }), 'PATCH', '/api/employees/e1', { toolbox_override: toolbox }],
    ['default toolbox', () => employeesApi.update('e1', { use_default_toolbox: true }), 'PATCH', '/api/employees/e1', { use_default_toolbox: true }],
    ['dismissal', () => employeesApi.dismiss('e1'), 'DELETE', '/api/employees/e1', undefined],
    ['company board filtered', () => teamTasksApi.list(null, { status: 'review', teamId: 'team-a', includeArchived: true }), 'GET', '/api/company/team-tasks?status=review&teamId=team-a&includeArchived=true', undefined],
    ['team board unfiltered', () => teamTasksApi.list('c1', { status: '', teamId: '', includeArchived: false }), 'GET', '/api/conversations/c1/team-tasks', undefined],
    ['one task', () => teamTasksApi.get('c1', 't 1'), 'GET', '/api/conversations/c1/team-tasks/t%201', undefined],
    ['company task', () => teamTasksApi.get(null, 't1'), 'GET', '/api/company/team-tasks/t1', undefined],
    ['new company task', () => teamTasksApi.create(null, { ...newTask, teamId: 'team-a' }), 'POST', '/api/company/team-tasks', { ...newTask, teamId: 'team-a' }],
    ['new team task', () => teamTasksApi.create('c1', newTask), 'POST', '/api/conversations/c1/team-tasks', newTask],
    ['action with its revision', () => teamTasksApi.act('c1', { id: 't1', revision: 7 }, 'block', { blocker: 'b' }), 'POST', '/api/conversations/c1/team-tasks/t1/block', { blocker: 'b', expectedRevision: 7 }],
    ['action without a body', () => teamTasksApi.act(null, { id: 't1', revision: 3 }, 'accept'), 'POST', '/api/company/team-tasks/t1/accept', { expectedRevision: 3 }],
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
    vi.stubGlobal('fetch', async () => new Response('{"employees":null}'));
    await expect(employeesApi.list()).resolves.toEqual([]);
    vi.stubGlobal('fetch', async () => new Response('{"task":{"id":"t1","plans":[]}}'));
    await expect(teamTasksApi.get('c1', 't1')).resolves.toEqual({ id: 't1', plans: [] });
    vi.stubGlobal('fetch', async () => new Response('{"tasks":null}'));
    await expect(teamTasksApi.list(null)).resolves.toEqual([]);
  });
});

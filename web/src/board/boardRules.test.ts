import { describe, expect, it } from 'vitest';
import type { TeamTask, TeamTaskChange } from '../api/teamTasks';
import {
  actionBody,
  changeOf,
  asksForReload,
  BOARD_COLUMNS,
  columnTasks,
  dueAtOfDay,
  FINISHED_STATUSES,
  NEW_TASK_PRIORITY,
  openDependencies,
  planItemLabel,
  PRIORITIES,
  priorityLabel,
  priorityRank,
  statusLabel,
  taskActions,
  taskFlow,
  withTaskChange,
  type BoardScope,
} from './boardRules';

const task = (id: string, over: Partial<TeamTask> = {}): TeamTask => ({
  id,
  teamId: 'team-a',
  conversationId: 'c1',
  title: id,
  acceptanceCriteria: '',
  status: 'unclaimed',
  priority: 'normal',
  origin: 'chairman',
  dispatchStatus: 'pending',
  revision: 1,
  createdAt: `2026-03-02T08:00:0${id.length % 10}Z`,
  updatedAt: '2026-03-02T08:00:00Z',
  ...over,
});
const change = (t: TeamTask, over: Partial<TeamTaskChange> = {}): TeamTaskChange => ({
  type: 'team_task.changed',
  task: t,
  conversationId: t.conversationId,
  teamId: t.teamId,
  ...over,
});
const everything: BoardScope = { conversationId: null, filter: { status: '', teamId: '', includeArchived: false } };

describe('names', () => {
  it('shows the five columns, the two finished states, four priorities and the plan items', () => {
    expect(BOARD_COLUMNS.map(([, l]) => l)).toEqual(['待认领', '进行中', '待验收', '受阻', '已完成']);
    expect(BOARD_COLUMNS.map(([s]) => s)).toEqual(['unclaimed', 'in_progress', 'review', 'blocked', 'completed']);
    expect(FINISHED_STATUSES.map(([s]) => statusLabel(s))).toEqual(['已取消', '已归档']);
    expect(PRIORITIES.map(([p]) => [priorityLabel(p), priorityRank(p)])).toEqual([
      ['低', 0],
      ['普通', 1],
      ['高', 2],
      ['紧急', 3],
    ]);
    expect(['pending', 'in_progress', 'completed', 'cancelled'].map(planItemLabel)).toEqual(['待处理', '进行中', '已完成', '已取消']);
    expect(NEW_TASK_PRIORITY).toBe('normal');
  });

  it('puts the most pressing first in a column, then the oldest', () => {
    const tasks = [
      task('a', { priority: 'low', createdAt: '2026-03-01T00:00:00Z' }),
      task('b', { priority: 'urgent', createdAt: '2026-03-03T00:00:00Z' }),
      task('c', { priority: 'normal', createdAt: '2026-03-02T00:00:00Z' }),
      task('d', { priority: 'urgent', createdAt: '2026-03-01T00:00:00Z' }),
      task('e', { status: 'review' }),
    ];
    expect(columnTasks(tasks, 'unclaimed').map((t) => t.id)).toEqual(['d', 'b', 'c', 'a']);
  });
});

describe('due day', () => {
  it.each(['2026-03-02', '2026-12-31', '2026-07-15'])('%s is due at 18:00 of that day in the browser', (day) => {
    const due = dueAtOfDay(day)!;
    expect(due.startsWith(`${day}T18:00:00`)).toBe(true);
    const [y, m, d] = day.split('-').map(Number);
    expect(new Date(due).getTime()).toBe(new Date(y, m - 1, d, 18, 0, 0).getTime());
  });

  it.each(['', '2026-3-2', 'tomorrow'])('%j is no due time', (day) => expect(dueAtOfDay(day)).toBeNull());
});

describe('open dependencies', () => {
  it('are the ones neither completed nor archived', () => {
    const known = ['unclaimed', 'in_progress', 'review', 'blocked', 'completed', 'cancelled', 'archived'].map((s) => task(s, { status: s }));
    const waiting = task('w', { dependencyTaskIds: [...known.map((t) => t.id), 'not-listed'] });
    expect(openDependencies(waiting, known).map((t) => t.id)).toEqual(['unclaimed', 'in_progress', 'review', 'blocked', 'cancelled']);
    expect(openDependencies(task('none'), known)).toEqual([]);
  });
});

describe('reload', () => {
  it.each([
    ['任务已被其他成员更新，请刷新后重试', true],
    ['计划已被当前 Agent 的其他运行更新，请刷新后重试', true],
    ['只能认领待认领任务', false],
  ])('%s → %s', (message, reload) => expect(asksForReload(message)).toBe(reload));
});

describe('live changes', () => {
  const shown = [task('a', { progress: { completed: 1, total: 2, percent: 50 } }), task('b')];

  it.each<[string, BoardScope, TeamTaskChange, string[], number?]>([
    ['replaces a changed task and keeps its progress', everything, change(task('a', { status: 'in_progress', revision: 2 })), ['a', 'b'], 50],
    ['adds a new task of the board', everything, change(task('c')), ['a', 'b', 'c']],
    ['ignores a task of another team conversation', { ...everything, conversationId: 'c1' }, change(task('c', { conversationId: 'c2' })), ['a', 'b']],
    ['drops a task that left the status filter', { ...everything, filter: { ...everything.filter, status: 'unclaimed' } }, change(task('a', { status: 'in_progress', revision: 2 })), ['b']],
    ['drops a task of another team', { ...everything, filter: { ...everything.filter, teamId: 'team-a' } }, change(task('b', { teamId: 'team-b', revision: 2 })), ['a']],
    ['drops an archived task unless archived ones are shown', everything, change(task('b', { status: 'archived', revision: 2 })), ['a']],
    ['keeps an archived task when they are shown', { ...everything, filter: { ...everything.filter, includeArchived: true } }, change(task('b', { status: 'archived', revision: 2 })), ['a', 'b']],
    ['ignores a change older than the task shown', everything, change(task('a', { status: 'blocked', revision: 0 })), ['a', 'b'], 50],
  ])('%s', (_, scope, c, ids, percent) => {
    const after = withTaskChange(shown, scope, c);
    expect(after.map((t) => t.id)).toEqual(ids);
    if (percent !== undefined) expect(after.find((t) => t.id === 'a')?.progress?.percent).toBe(percent);
  });
});

describe('flow', () => {
  it('walks from the root down, each row with its depth', () => {
    const known = [task('root'), task('kid', { parentTaskId: 'root' }), task('grandkid', { parentTaskId: 'kid' }), task('other')];
    expect(taskFlow(known[2], known).map((r) => [r.task.id, r.depth])).toEqual([
      ['root', 0],
      ['kid', 1],
      ['grandkid', 2],
    ]);
  });

  it('ends on a cycle of parents', () => {
    const known = [task('x', { parentTaskId: 'y' }), task('y', { parentTaskId: 'x' })];
    expect(taskFlow(known[0], known).length).toBe(2);
  });
});

describe('actions', () => {
  const done = { completed: 2, total: 2, percent: 100 };
  it.each<[string, boolean, Partial<TeamTask>, string[]]>([
    ['unclaimed', true, {}, ['claim', 'block', 'assign', 'retry_dispatch', 'cancel']],
    ['unclaimed', true, { assigneeEmployeeId: '' }, ['block', 'assign', 'retry_dispatch', 'cancel']],
    ['unclaimed', true, { dependencyTaskIds: ['open'] }, ['block', 'assign', 'retry_dispatch', 'cancel']],
    ['unclaimed', false, {}, ['block', 'assign', 'retry_dispatch', 'cancel']],
    ['in_progress', true, { progress: done }, ['submit', 'block', 'assign', 'retry_dispatch', 'cancel']],
    ['in_progress', false, { progress: done, assigneeEmployeeId: '' }, ['submit', 'block', 'assign', 'retry_dispatch', 'cancel']],
    ['in_progress', true, { progress: done, assigneeEmployeeId: '' }, ['block', 'assign', 'retry_dispatch', 'cancel']],
    ['in_progress', false, {}, ['block', 'assign', 'retry_dispatch', 'cancel']],
    ['in_progress', false, { progress: { completed: 0, total: 0, percent: 0 } }, ['block', 'assign', 'retry_dispatch', 'cancel']],
    ['in_progress', false, { progress: { completed: 1, total: 2, percent: 50 } }, ['block', 'assign', 'retry_dispatch', 'cancel']],
    ['review', false, { origin: 'chairman' }, ['accept', 'reject', 'assign', 'retry_dispatch', 'cancel']],
    ['review', false, { origin: 'team' }, ['reject', 'assign', 'retry_dispatch', 'cancel']],
    ['review', true, { origin: 'team' }, ['accept', 'reject', 'assign', 'retry_dispatch', 'cancel']],
    ['review', true, { origin: 'chairman' }, ['reject', 'assign', 'retry_dispatch', 'cancel']],
    ['blocked', false, {}, ['resume', 'assign', 'retry_dispatch', 'cancel']],
    ['completed', false, {}, ['archive']],
    ['cancelled', false, {}, []],
    ['archived', false, {}, []],
  ])('a task %s (team board %s, %j) offers %j', (status, teamBoard, over, actions) => {
    const known = [task('open', { status: 'in_progress' })];
    expect(taskActions(task('t', { status, assigneeEmployeeId: 'e1', ...over }), teamBoard, known).map(([a]) => a)).toEqual(actions);
  });

  it('archives a flow only once everything below it is finished', () => {
    const root = task('root', { status: 'completed' });
    const child = task('child', { parentTaskId: 'root', status: 'cancelled' });
    const grandchild = (status: string) => task('grandchild', { parentTaskId: 'child', status });
    expect(taskActions(root, false, [root, child, grandchild('archived')]).map(([a]) => a)).toEqual(['archive']);
    expect(taskActions(root, false, [root, child, grandchild('in_progress')]).map(([a]) => a)).toEqual([]);
  });

  it('judges a submission by the progress read with the plans', () => {
    const working = task('t', { status: 'in_progress', assigneeEmployeeId: 'e1' });
    expect(taskActions(working, true, [], { completed: 1, total: 1, percent: 100 }).map(([a]) => a)).toContain('submit');
  });

  it.each([
    ['block', { blocker: 'n' }],
    ['submit', { resultSummary: 'n', verificationEvidence: ['ran tests', 'screenshot'] }],
    ['reject', { feedback: 'n' }],
    ['resume', { feedback: 'n' }],
    ['cancel', { reason: 'n' }],
    ['assign', { assigneeEmployeeId: 'e2' }],
    ['accept', {}],
    ['archive', {}],
  ] as const)('%s carries %j', (action, body) => {
    expect(actionBody(action, 'n', ' ran tests \n\nscreenshot\n', 'e2')).toEqual(body);
  });
});

describe('answers', () => {
  it('land like the change the stream brings', () => {
    const answered = task('a', { status: 'blocked', revision: 2, conversationId: 'c1', teamId: 'team-a' });
    expect(withTaskChange([task('a')], { ...everything, conversationId: 'c1' }, changeOf(answered))).toEqual([answered]);
  });
});

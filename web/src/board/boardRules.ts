// The task board's rules apart from its screen: the names of statuses, priorities and plan items,
// the due day's time, which dependencies are still open, when a refusal asks for a reload, and how
// a change from the live stream lands on the tasks shown.
import type { TeamTask, TeamTaskAction, TeamTaskActionBody, TeamTaskChange, TeamTaskFilter, TeamTaskProgress } from '../api/teamTasks';

export const BOARD_COLUMNS: readonly (readonly [string, string])[] = [
  ['unclaimed', '待认领'],
  ['in_progress', '进行中'],
  ['review', '待验收'],
  ['blocked', '受阻'],
  ['completed', '已完成'],
];
// Shown apart from the columns: a finished flow is left alone on the board.
export const FINISHED_STATUSES: readonly (readonly [string, string])[] = [
  ['cancelled', '已取消'],
  ['archived', '已归档'],
];
const STATUS_LABELS = new Map([...BOARD_COLUMNS, ...FINISHED_STATUSES]);
export const statusLabel = (status: string) => STATUS_LABELS.get(status) ?? status;

// In rank order, 0 to 3.
export const PRIORITIES: readonly (readonly [string, string])[] = [
  ['low', '低'],
  ['normal', '普通'],
  ['high', '高'],
  ['urgent', '紧急'],
];
export const NEW_TASK_PRIORITY = 'normal';
const PRIORITY_LABELS = new Map(PRIORITIES);
export const priorityLabel = (priority: string) => PRIORITY_LABELS.get(priority) ?? priority;
// An unknown priority ranks as "normal".
export const priorityRank = (priority: string) => {
  const rank = PRIORITIES.findIndex(([key]) => key === priority);
  return rank < 0 ? 1 : rank;
};

const PLAN_ITEM_LABELS = new Map([
  ['pending', '待处理'],
  ['in_progress', '进行中'],
  ['completed', '已完成'],
  ['cancelled', '已取消'],
]);
export const planItemLabel = (status: string) => PLAN_ITEM_LABELS.get(status) ?? status;

// A column's cards: the most pressing first, then the oldest.
export function columnTasks(tasks: readonly TeamTask[], status: string): TeamTask[] {
  return tasks
    .filter((t) => t.status === status)
    .sort((a, b) => priorityRank(b.priority) - priorityRank(a.priority) || a.createdAt.localeCompare(b.createdAt));
}

const pad = (n: number) => String(Math.abs(n)).padStart(2, '0');

// A day picked as "YYYY-MM-DD" is due at 18:00 of that day in the browser's zone, written with
// that zone's offset; an empty day is no due time.
export function dueAtOfDay(day: string): string | null {
  const match = /^(\d{4})-(\d{2})-(\d{2})$/.exec(day);
  if (!match) return null;
  const due = new Date(Number(match[1]), Number(match[2]) - 1, Number(match[3]), 18, 0, 0);
  const offset = -due.getTimezoneOffset();
  const zone = `${offset >= 0 ? '+' : '-'}${pad(Math.trunc(offset / 60))}:${pad(offset % 60)}`;
  return `${match[1]}-${match[2]}-${match[3]}T18:00:00${zone}`;
}

// The due time as the chairman reads it, in the browser's zone.
export function dueLabel(dueAt: string | undefined): string {
  if (!dueAt) return '';
  const d = new Date(dueAt);
  if (Number.isNaN(d.getTime())) return dueAt;
  return `${d.getFullYear()}-${pad(d.getMonth() + 1)}-${pad(d.getDate())} ${pad(d.getHours())}:${pad(d.getMinutes())}`;
}

// A dependency is open until it is completed or archived. A dependency the board does not list
// cannot be judged here and is left out; the board's own claim check still counts it.
export function openDependencies(task: TeamTask, known: readonly TeamTask[]): TeamTask[] {
  const byId = new Map(known.map((t) => [t.id, t]));
  return (task.dependencyTaskIds ?? [])
    .map((id) => byId.get(id))
    .filter((d): d is TeamTask => d !== undefined && d.status !== 'completed' && d.status !== 'archived');
}

// The refusals that mean the board showed a task older than the stored one.
export const asksForReload = (message: string) => message.includes('刷新后重试');

// Which board the screen shows: a team's (its conversation) or the company's, and its filter.
export interface BoardScope {
  conversationId: string | null;
  filter: TeamTaskFilter;
}

function shownOn(scope: BoardScope, change: TeamTaskChange): boolean {
  const { task } = change;
  if (scope.conversationId && change.conversationId !== scope.conversationId) return false;
  if (scope.filter.teamId && change.teamId !== scope.filter.teamId) return false;
  if (scope.filter.status && task.status !== scope.filter.status) return false;
  if (!scope.filter.includeArchived && task.status === 'archived') return false;
  return true;
}

// The tasks after a change from the live stream: a changed task is replaced (its progress kept, as
// the stream does not carry it), a new one of this board added, one that left the board's filter
// removed. A change older than the task shown is ignored.
export function withTaskChange(tasks: readonly TeamTask[], scope: BoardScope, change: TeamTaskChange): TeamTask[] {
  const current = tasks.find((t) => t.id === change.task.id);
  if (current && current.revision > change.task.revision) return [...tasks];
  if (!shownOn(scope, change)) return tasks.filter((t) => t.id !== change.task.id);
  if (!current) return [...tasks, change.task];
  return tasks.map((t) => (t.id === change.task.id ? { ...change.task, progress: change.task.progress ?? t.progress } : t));
}

// A task the program answered with, as the change it is: the stream brings the same one later.
export const changeOf = (task: TeamTask): TeamTaskChange => ({ type: 'team_task.changed', task, conversationId: task.conversationId, teamId: task.teamId });

// The flow a task belongs to, from its root down, as rows of a tree: each with its depth.
export function taskFlow(task: TeamTask, known: readonly TeamTask[]): { task: TeamTask; depth: number }[] {
  const byId = new Map(known.map((t) => [t.id, t]));
  let root = task;
  const seen = new Set([root.id]);
  while (root.parentTaskId && byId.has(root.parentTaskId) && !seen.has(root.parentTaskId)) {
    root = byId.get(root.parentTaskId)!;
    seen.add(root.id);
  }
  const rows: { task: TeamTask; depth: number }[] = [];
  const visited = new Set<string>();
  const walk = (t: TeamTask, depth: number) => {
    if (visited.has(t.id)) return;
    visited.add(t.id);
    rows.push({ task: t, depth });
    for (const child of known.filter((c) => c.parentTaskId === t.id).sort((a, b) => a.createdAt.localeCompare(b.createdAt))) {
      walk(child, depth + 1);
    }
  };
  walk(root, 0);
  return rows;
}

const FINISHED = ['completed', 'cancelled', 'archived'];

// Whether every counted todo of the task's plans is done (cancelled ones are not counted), as a
// submission asks; a task without any todo cannot be submitted.
export const plansDone = (progress: TeamTaskProgress | undefined) => !!progress && progress.total > 0 && progress.completed >= progress.total;

// Whether every task below this one that the board lists is finished, as archiving the flow asks.
function flowFinished(task: TeamTask, known: readonly TeamTask[]): boolean {
  const seen = new Set([task.id]);
  const below = known.filter((t) => t.parentTaskId === task.id);
  for (let next = below.pop(); next; next = below.pop()) {
    if (seen.has(next.id)) continue;
    seen.add(next.id);
    if (!FINISHED.includes(next.status)) return false;
    below.push(...known.filter((t) => t.parentTaskId === next!.id));
  }
  return true;
}

// The actions the board offers on a task, with their buttons' names: only those the program would
// take from the chairman. The company's board acts as the chairman; a team's board as the team's
// leader, and claims and submits for the task's assignee. So accepting follows the task's origin:
// a task the chairman handed down is accepted on the company's board, a team's own on the team's.
// Checks of what the chairman types (a reason, a summary) are left to the program's answer.
export function taskActions(task: TeamTask, teamBoard: boolean, known: readonly TeamTask[] = [], progress = task.progress): [TeamTaskAction, string][] {
  const finished = FINISHED.includes(task.status);
  const assigned = !!task.assigneeEmployeeId;
  const offered: [TeamTaskAction, string, boolean][] = [
    ['claim', '认领', teamBoard && task.status === 'unclaimed' && assigned && openDependencies(task, known).length === 0],
    ['submit', '提交验收', task.status === 'in_progress' && (!teamBoard || assigned) && plansDone(progress)],
    ['accept', '通过验收', task.status === 'review' && task.origin === (teamBoard ? 'team' : 'chairman')],
    ['reject', '驳回', task.status === 'review'],
    ['block', '标记受阻', task.status === 'unclaimed' || task.status === 'in_progress'],
    ['resume', '恢复', task.status === 'blocked'],
    ['assign', '指派', !finished],
    ['retry_dispatch', '重新派发', !finished],
    ['cancel', '取消任务', !finished],
    ['archive', '归档', task.status === 'completed' && flowFinished(task, known)],
  ];
  return offered.filter(([, , shown]) => shown).map(([action, label]) => [action, label]);
}

// What an action carries from the detail's fields: the note is the blocker, the result, the
// feedback or the cancel reason as the action reads it; the evidence is one item a line.
export function actionBody(action: TeamTaskAction, note: string, evidence: string, assignee: string): TeamTaskActionBody {
  switch (action) {
    case 'block':
      return { blocker: note };
    case 'submit':
      return { resultSummary: note, verificationEvidence: evidence.split('\n').map((l) => l.trim()).filter((l) => l !== '') };
    case 'reject':
    case 'resume':
      return { feedback: note };
    case 'cancel':
      return { reason: note };
    case 'assign':
      return { assigneeEmployeeId: assignee };
    default:
      return {};
  }
}

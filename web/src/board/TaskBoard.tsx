// The task board the office's board opens: the company's tasks, or a team's, in their columns, with
// filters, a form for a new task, and the open task's details, plans, flow and actions. The live
// stream keeps the cards current; a refusal because the board showed an old revision reads the
// board again.
import { useQuery, useQueryClient } from '@tanstack/react-query';
import { useEffect, useMemo, useRef, useState } from 'react';
import type { Employee } from '../api/employees';
import { useConversations, useEmployees } from '../api/queries';
import { queryKeys } from '../api/queryKeys';
import { teamTasksApi, type TeamTask, type TeamTaskFilter } from '../api/teamTasks';
import { followTeamTasks } from '../live/teamTaskStream';
import { ErrorText } from '../ui/ErrorText';
import { BOARD_COLUMNS, changeOf, columnTasks, dueLabel, FINISHED_STATUSES, openDependencies, priorityLabel, withTaskChange, type BoardScope } from './boardRules';
import { NewTaskForm } from './NewTaskForm';
import { TaskDetail } from './TaskDetail';

const noTasks: TeamTask[] = [];

// teamId: the team's conversation, or null for the company's board.
export function TaskBoard({ teamId, onBack }: { teamId: string | null; onBack: () => void }) {
  const queryClient = useQueryClient();
  const [filter, setFilter] = useState<TeamTaskFilter>({ status: '', teamId: '', includeArchived: false });
  const [openId, setOpenId] = useState<string | null>(null);
  const [creating, setCreating] = useState(false);
  const listKey = queryKeys.teamTasks(teamId, filter);
  const tasks = useQuery({ queryKey: listKey, queryFn: ({ signal }) => teamTasksApi.list(teamId, filter, signal) });
  const employees = useEmployees().data ?? [];
  const teams = (useConversations().data ?? []).filter((c) => c.kind === 'team' && c.teamId);
  const shown = tasks.data ?? noTasks;

  // The stream's handler reads the board's current scope without reopening the stream.
  const scope = useRef<BoardScope>({ conversationId: teamId, filter });
  useEffect(() => {
    scope.current = { conversationId: teamId, filter };
  }, [teamId, filter]);
  useEffect(() => {
    let opened = false;
    return followTeamTasks(
      (change) => {
        queryClient.setQueryData<TeamTask[]>(queryKeys.teamTasks(scope.current.conversationId, scope.current.filter), (old) =>
          old ? withTaskChange(old, scope.current, change) : old,
        );
        void queryClient.invalidateQueries({ queryKey: queryKeys.teamTask(scope.current.conversationId, change.task.id) });
      },
      () => {
        // Changes made while the stream was broken are gone: a reopened stream reads the board again.
        if (opened) void queryClient.invalidateQueries({ queryKey: ['team-tasks'] });
        opened = true;
      },
    );
  }, [queryClient]);

  const reload = () => {
    void queryClient.invalidateQueries({ queryKey: ['team-tasks'] });
    void queryClient.invalidateQueries({ queryKey: ['team-task'] });
  };
  // An answered task replaces the one shown at once; the stream brings the same change again.
  const answered = (task: TeamTask) => {
    queryClient.setQueryData<TeamTask[]>(listKey, (old) => (old ? withTaskChange(old, { conversationId: teamId, filter }, changeOf(task)) : old));
    void queryClient.invalidateQueries({ queryKey: queryKeys.teamTask(teamId, task.id) });
  };
  const names = useMemo(() => new Map(employees.map((e) => [e.id, e.name])), [employees]);
  const open = shown.find((t) => t.id === openId) ?? null;
  const finished = FINISHED_STATUSES.filter(([status]) => shown.some((t) => t.status === status));

  return (
    <section className="task-board" aria-label="任务看板" data-team-id={teamId ?? 'company'}>
      <header className="workspace-header">
        <button type="button" className="secondary" onClick={onBack}>
          返回办公室
        </button>
        <h2>任务看板</h2>
        <button type="button" onClick={() => setCreating((c) => !c)}>
          新建任务
        </button>
      </header>
      <div className="board-filters" role="group" aria-label="任务筛选">
        <select aria-label="状态筛选" value={filter.status} onChange={(e) => setFilter({ ...filter, status: e.target.value })}>
          <option value="">全部状态</option>
          {[...BOARD_COLUMNS, ...FINISHED_STATUSES].map(([status, label]) => (
            <option key={status} value={status}>
              {label}
            </option>
          ))}
        </select>
        {!teamId && (
          <select aria-label="团队筛选" value={filter.teamId} onChange={(e) => setFilter({ ...filter, teamId: e.target.value })}>
            <option value="">全部团队</option>
            {teams.map((c) => (
              <option key={c.id} value={c.teamId}>
                {c.title}
              </option>
            ))}
          </select>
        )}
        <label className="inline">
          <input type="checkbox" aria-label="包含已归档" checked={filter.includeArchived} onChange={(e) => setFilter({ ...filter, includeArchived: e.target.checked })} />
          包含已归档
        </label>
      </div>
      {creating && (
        <NewTaskForm
          conversationId={teamId}
          teams={teams}
          tasks={shown}
          employees={employees}
          onCreated={(task) => {
            setCreating(false);
            answered(task);
            setOpenId(task.id);
          }}
          onCancel={() => setCreating(false)}
        />
      )}
      <ErrorText text={tasks.error?.message ?? ''} />
      <div className="board-columns">
        {BOARD_COLUMNS.map(([status, label]) => (
          <div key={status} className="board-column" data-column={status}>
            <h3>{label}</h3>
            {columnTasks(shown, status).map((t) => (
              <TaskCard key={t.id} task={t} all={shown} names={names} selected={t.id === openId} onOpen={() => setOpenId(t.id)} />
            ))}
          </div>
        ))}
      </div>
      {finished.map(([status, label]) => (
        <div key={status} className="board-finished" data-column={status}>
          <h3>{label}</h3>
          {columnTasks(shown, status).map((t) => (
            <TaskCard key={t.id} task={t} all={shown} names={names} selected={t.id === openId} onOpen={() => setOpenId(t.id)} />
          ))}
        </div>
      ))}
      {open && (
        <TaskDetail
          key={open.id}
          conversationId={teamId}
          task={open}
          all={shown}
          employees={employees.filter((e: Employee) => e.conversationId === open.conversationId && e.status === 'active')}
          names={names}
          onOpen={setOpenId}
          onAnswered={answered}
          onStale={reload}
          onClose={() => setOpenId(null)}
        />
      )}
    </section>
  );
}

function TaskCard({
  task,
  all,
  names,
  selected,
  onOpen,
}: {
  task: TeamTask;
  all: readonly TeamTask[];
  names: ReadonlyMap<string, string>;
  selected: boolean;
  onOpen: () => void;
}) {
  const waiting = openDependencies(task, all).length;
  return (
    <button
      type="button"
      className={`board-card${selected ? ' selected' : ''}`}
      data-task-id={task.id}
      data-priority={task.priority}
      data-revision={task.revision}
      onClick={onOpen}
    >
      <span className="board-card-title">{task.title}</span>{' '}
      <span className={`priority priority-${task.priority}`}>{priorityLabel(task.priority)}</span>
      {task.assigneeEmployeeId && <span className="muted"> {names.get(task.assigneeEmployeeId) ?? task.assigneeEmployeeId}</span>}
      {task.dueAt && <span className="muted"> 截止 {dueLabel(task.dueAt)}</span>}
      {waiting > 0 && <span className="open-dependencies"> 等待 {waiting} 个前置任务</span>}
      {task.progress && task.progress.total > 0 && (
        <span className="muted">
          {' '}
          {task.progress.completed}/{task.progress.total}
        </span>
      )}
    </button>
  );
}

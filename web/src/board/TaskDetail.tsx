// The open task of the board: what it asks, who does it, what it waits for, the flow it belongs
// to, its agents' plans, and the actions its status offers. Each action sends the revision the
// board shows; a refusal because that revision is old reads the board again.
import { useQuery } from '@tanstack/react-query';
import { useState } from 'react';
import type { Employee } from '../api/employees';
import { queryKeys } from '../api/queryKeys';
import { teamTasksApi, type TeamTask, type TeamTaskAction } from '../api/teamTasks';
import { ErrorText } from '../ui/ErrorText';
import { useAction } from '../ui/useAction';
import { actionBody, asksForReload, dueLabel, openDependencies, planItemLabel, priorityLabel, statusLabel, taskActions, taskFlow } from './boardRules';

export function TaskDetail({
  conversationId,
  task,
  all,
  employees,
  names,
  onOpen,
  onAnswered,
  onStale,
  onClose,
}: {
  conversationId: string | null;
  task: TeamTask;
  all: readonly TeamTask[];
  employees: readonly Employee[];
  names: ReadonlyMap<string, string>;
  onOpen: (taskId: string) => void;
  onAnswered: (task: TeamTask) => void;
  onStale: () => void;
  onClose: () => void;
}) {
  const read = useQuery({
    queryKey: queryKeys.teamTask(conversationId, task.id),
    queryFn: ({ signal }) => teamTasksApi.get(conversationId, task.id, signal),
  });
  const [note, setNote] = useState('');
  const [evidence, setEvidence] = useState('');
  const [assignee, setAssignee] = useState(task.assigneeEmployeeId ?? '');
  const action = useAction();
  const waiting = openDependencies(task, all);
  const byId = new Map(all.map((t) => [t.id, t]));
  const flow = taskFlow(task, all);
  const nameOf = (id: string) => names.get(id) ?? id;

  const act = (which: TeamTaskAction) =>
    void action.run(
      async () => {
        onAnswered(await teamTasksApi.act(conversationId, task, which, actionBody(which, note, evidence, assignee)));
        setNote('');
        setEvidence('');
      },
      (message) => asksForReload(message) && onStale(),
    );

  return (
    <aside className="task-detail" aria-label="任务详情" data-task-id={task.id} data-status={task.status} data-revision={task.revision}>
      <header>
        <h3>{task.title}</h3>
        <button type="button" className="secondary" onClick={onClose}>
          关闭
        </button>
      </header>
      <dl>
        <dt>状态</dt>
        <dd data-field="status">{statusLabel(task.status)}</dd>
        <dt>优先级</dt>
        <dd data-field="priority">{priorityLabel(task.priority)}</dd>
        <dt>负责人</dt>
        <dd data-field="assignee">{task.assigneeEmployeeId ? nameOf(task.assigneeEmployeeId) : '未指派'}</dd>
        {task.dueAt && (
          <>
            <dt>截止</dt>
            <dd data-field="due">{dueLabel(task.dueAt)}</dd>
          </>
        )}
        {task.detail && (
          <>
            <dt>详情</dt>
            <dd>{task.detail}</dd>
          </>
        )}
        <dt>验收标准</dt>
        <dd>{task.acceptanceCriteria}</dd>
        {task.blocker && (
          <>
            <dt>阻塞与反馈</dt>
            <dd data-field="blocker">{task.blocker}</dd>
          </>
        )}
        {task.resultSummary && (
          <>
            <dt>结果摘要</dt>
            <dd>{task.resultSummary}</dd>
          </>
        )}
        {task.cancelReason && (
          <>
            <dt>取消原因</dt>
            <dd>{task.cancelReason}</dd>
          </>
        )}
      </dl>
      {(task.dependencyTaskIds ?? []).length > 0 && (
        <div className="task-dependencies" data-open-count={waiting.length}>
          <h4>前置任务</h4>
          <ul>
            {(task.dependencyTaskIds ?? []).map((id) => {
              const dependency = byId.get(id);
              const open = waiting.some((d) => d.id === id);
              return (
                <li key={id} data-dependency-id={id} data-open={open}>
                  {dependency ? dependency.title : id} <span className="muted">{dependency ? statusLabel(dependency.status) : ''}</span>
                  {open && <span className="open-dependencies"> 未完成</span>}
                </li>
              );
            })}
          </ul>
        </div>
      )}
      {flow.length > 1 && (
        <div className="task-flow" aria-label="任务拆解">
          <h4>任务拆解</h4>
          <svg className="task-flow-graph" width={320} height={flow.length * 28} role="img" aria-label="任务拆解图">
            {flow.map((row, i) => {
              const parent = flow.findIndex((r) => r.task.id === row.task.parentTaskId);
              return parent >= 0 ? (
                <path key={`edge-${row.task.id}`} d={`M ${flow[parent].depth * 24 + 6} ${parent * 28 + 14} V ${i * 28 + 14} H ${row.depth * 24}`} fill="none" stroke="#b5ab93" />
              ) : null;
            })}
            {flow.map((row, i) => (
              <g key={row.task.id} data-flow-task={row.task.id} transform={`translate(${row.depth * 24}, ${i * 28})`} onClick={() => onOpen(row.task.id)} style={{ cursor: 'pointer' }}>
                <rect width={12} height={12} y={8} rx={3} className={`flow-node status-${row.task.status}`} />
                <text x={18} y={18} fontWeight={row.task.id === task.id ? 'bold' : 'normal'}>
                  {row.task.title}（{statusLabel(row.task.status)}）
                </text>
              </g>
            ))}
          </svg>
        </div>
      )}
      <div className="task-plans">
        <h4>执行计划</h4>
        {(read.data?.plans ?? []).length === 0 && <p className="muted">暂无计划</p>}
        {(read.data?.plans ?? []).map((plan) => (
          <div key={plan.employeeId} className="task-plan" data-employee-id={plan.employeeId}>
            <div className="muted">{nameOf(plan.employeeId)}</div>
            <ol>
              {(plan.todos ?? []).map((item) => (
                <li key={item.id} data-plan-item={item.id} data-status={item.status}>
                  {item.content} <span className="plan-status">{planItemLabel(item.status)}</span>
                  {item.note && <span className="muted"> {item.note}</span>}
                </li>
              ))}
            </ol>
          </div>
        ))}
      </div>
      <div className="task-actions">
        <label>
          说明 <textarea name="note" value={note} onChange={(e) => setNote(e.target.value)} placeholder="阻塞原因、结果摘要、修改意见或取消原因" />
        </label>
        {task.status === 'in_progress' && (
          <label>
            验证证据 <textarea name="evidence" value={evidence} onChange={(e) => setEvidence(e.target.value)} placeholder="每行一条" />
          </label>
        )}
        <label>
          指派给
          <select name="assignTo" value={assignee} onChange={(e) => setAssignee(e.target.value)}>
            <option value="">请选择</option>
            {employees.map((e) => (
              <option key={e.id} value={e.id}>
                {e.name}
              </option>
            ))}
          </select>
        </label>
        <div className="form-actions">
          {taskActions(task, conversationId !== null, all, read.data?.progress ?? task.progress).map(([which, label]) => (
            <button key={which} type="button" data-action={which} disabled={action.busy} onClick={() => act(which)}>
              {label}
            </button>
          ))}
        </div>
      </div>
      <ErrorText text={action.error || read.error?.message || ''} />
    </aside>
  );
}

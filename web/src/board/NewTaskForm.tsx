// A new task of the board: what is to be done and how it is accepted, its priority ("普通" unless
// chosen), who does it, the day it is due, the task it breaks down and, among that task's other
// subtasks (the only ones a task may wait for), the ones it waits for. On the company's board the
// chairman also picks the team.
import { useState } from 'react';
import type { Employee } from '../api/employees';
import { teamTasksApi, type TeamTask } from '../api/teamTasks';
import type { Conversation } from '../api/types';
import { ErrorText } from '../ui/ErrorText';
import { useAction } from '../ui/useAction';
import { dueAtOfDay, NEW_TASK_PRIORITY, PRIORITIES } from './boardRules';

export function NewTaskForm({
  conversationId,
  teams,
  tasks,
  employees,
  onCreated,
  onCancel,
}: {
  conversationId: string | null;
  teams: Conversation[];
  tasks: readonly TeamTask[];
  employees: readonly Employee[];
  onCreated: (task: TeamTask) => void;
  onCancel: () => void;
}) {
  const [teamConversation, setTeamConversation] = useState(conversationId ?? teams[0]?.id ?? '');
  const [title, setTitle] = useState('');
  const [detail, setDetail] = useState('');
  const [criteria, setCriteria] = useState('');
  const [priority, setPriority] = useState(NEW_TASK_PRIORITY);
  const [assignee, setAssignee] = useState('');
  const [dueDay, setDueDay] = useState('');
  const [parent, setParent] = useState('');
  const [dependencies, setDependencies] = useState<string[]>([]);
  const action = useAction();

  // Members, parents and dependencies come from the chosen team only.
  const members = employees.filter((e) => e.conversationId === teamConversation && e.status === 'active');
  const teamTasks = tasks.filter((t) => t.conversationId === teamConversation);
  const teamId = teams.find((c) => c.id === teamConversation)?.teamId ?? '';
  const siblings = parent ? teamTasks.filter((t) => t.parentTaskId === parent) : [];
  const toggle = (id: string) => setDependencies((d) => (d.includes(id) ? d.filter((x) => x !== id) : [...d, id]));
  const chooseParent = (id: string) => {
    setParent(id);
    setDependencies([]);
  };

  const submit = () =>
    void action.run(async () => {
      const created = await teamTasksApi.create(conversationId, {
        ...(conversationId ? {} : { teamId }),
        ...(parent ? { parentTaskId: parent } : {}),
        dependencyTaskIds: dependencies,
        title,
        detail,
        acceptanceCriteria: criteria,
        priority,
        assigneeEmployeeId: assignee,
        dueAt: dueAtOfDay(dueDay),
      });
      onCreated(created);
    });

  return (
    <form
      className="new-task"
      aria-label="新建任务"
      onSubmit={(e) => {
        e.preventDefault();
        submit();
      }}
    >
      {!conversationId && (
        <label>
          主责团队
          <select name="team" value={teamConversation} onChange={(e) => setTeamConversation(e.target.value)}>
            {teams.map((c) => (
              <option key={c.id} value={c.id}>
                {c.title}
              </option>
            ))}
          </select>
        </label>
      )}
      <label>
        标题 <input name="title" value={title} onChange={(e) => setTitle(e.target.value)} />
      </label>
      <label>
        详情 <textarea name="detail" value={detail} onChange={(e) => setDetail(e.target.value)} />
      </label>
      <label>
        验收标准 <textarea name="acceptanceCriteria" value={criteria} onChange={(e) => setCriteria(e.target.value)} />
      </label>
      <label>
        优先级
        <select name="priority" value={priority} onChange={(e) => setPriority(e.target.value)}>
          {PRIORITIES.map(([key, label]) => (
            <option key={key} value={key}>
              {label}
            </option>
          ))}
        </select>
      </label>
      <label>
        负责人
        <select name="assignee" value={assignee} onChange={(e) => setAssignee(e.target.value)}>
          <option value="">暂不指派</option>
          {members.map((e) => (
            <option key={e.id} value={e.id}>
              {e.name}
            </option>
          ))}
        </select>
      </label>
      <label>
        截止日期 <input type="date" name="dueDay" value={dueDay} onChange={(e) => setDueDay(e.target.value)} />
      </label>
      {teamTasks.length > 0 && (
        <>
          <label>
            上级任务
            <select name="parent" value={parent} onChange={(e) => chooseParent(e.target.value)}>
              <option value="">无</option>
              {teamTasks.map((t) => (
                <option key={t.id} value={t.id}>
                  {t.title}
                </option>
              ))}
            </select>
          </label>
          {siblings.length > 0 && (
          <fieldset aria-label="前置任务">
            <legend>前置任务</legend>
            {siblings.map((t) => (
              <label key={t.id} className="inline">
                <input type="checkbox" name="dependency" value={t.id} checked={dependencies.includes(t.id)} onChange={() => toggle(t.id)} />
                {t.title}
              </label>
            ))}
          </fieldset>
          )}
        </>
      )}
      <div className="form-actions">
        <button type="submit" disabled={action.busy}>
          创建任务
        </button>
        <button type="button" className="secondary" onClick={onCancel}>
          取消
        </button>
      </div>
      <ErrorText text={action.error} />
    </form>
  );
}

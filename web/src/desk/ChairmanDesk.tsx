// The chairman's desk: the chairman's todos and the reminders, each list with its filters, and
// their actions (a todo is added, changed, completed or removed; a reminder is added, cancelled,
// paused, resumed or archived).
import { useQuery, useQueryClient } from '@tanstack/react-query';
import { useState } from 'react';
import { chairmanDeskApi, type ReminderAction, type ReminderFilter, type TodoFilter } from '../api/chairmanDesk';
import type { Employee } from '../api/employees';
import { useConversations, useEmployees } from '../api/queries';
import { queryKeys } from '../api/queryKeys';
import { ErrorText } from '../ui/ErrorText';
import { useAction } from '../ui/useAction';

export const TODO_STATUSES: Record<string, string> = { pending: '待处理', in_progress: '进行中', blocked: '受阻', completed: '已完成', archived: '已归档' };
export const PRIORITIES: Record<string, string> = { low: '低', normal: '普通', high: '高', urgent: '紧急' };
export const REMINDER_STATUSES: Record<string, string> = { active: '生效中', paused: '已暂停', cancelled: '已取消', completed: '已完成', archived: '已归档' };

export function ChairmanDesk({ onBack }: { onBack: () => void }) {
  return (
    <section className="chairman-desk" aria-label="董事长办公桌">
      <header className="workspace-header">
        <button type="button" className="secondary" onClick={onBack}>
          返回办公室
        </button>
        <h2>董事长办公桌</h2>
      </header>
      <div className="desk-columns">
        <Todos />
        <Reminders />
      </div>
    </section>
  );
}

function Choice({ label, value, options, onChange }: { label: string; value: string; options: Record<string, string>; onChange: (v: string) => void }) {
  return (
    <select aria-label={label} value={value} onChange={(e) => onChange(e.target.value)}>
      <option value="">全部</option>
      {Object.entries(options).map(([k, v]) => (
        <option key={k} value={k}>
          {v}
        </option>
      ))}
    </select>
  );
}

// The company's roster as the chairman knows it: active employees by name, with their team to
// tell two of one name apart.
function rosterOptions(employees: readonly Employee[]): Record<string, string> {
  const active = employees.filter((e) => e.status === 'active');
  return Object.fromEntries(active.map((e) => [e.id, e.teamName ? `${e.name}（${e.teamName}）` : e.name]));
}

function useRoster(): Record<string, string> {
  return rosterOptions(useEmployees().data ?? []);
}

function Todos() {
  const roster = useRoster();
  const queryClient = useQueryClient();
  const [filter, setFilter] = useState<TodoFilter>({ status: '', priority: '', assigneeEmployeeId: '', includeArchived: false });
  const todos = useQuery({ queryKey: queryKeys.chairmanTodos(filter), queryFn: ({ signal }) => chairmanDeskApi.todos(filter, signal) });
  const [title, setTitle] = useState('');
  const [priority, setPriority] = useState('normal');
  const action = useAction();
  const act = (call: () => Promise<unknown>) =>
    void action.run(async () => {
      await call();
      await queryClient.invalidateQueries({ queryKey: ['chairman-todos'] });
    });
  return (
    <div className="desk-todos" aria-label="待办">
      <h3>待办</h3>
      <div className="desk-filters">
        <Choice label="待办状态" value={filter.status} options={TODO_STATUSES} onChange={(status) => setFilter({ ...filter, status })} />
        <Choice label="待办优先级" value={filter.priority} options={PRIORITIES} onChange={(priority) => setFilter({ ...filter, priority })} />
        <Choice label="负责员工" value={filter.assigneeEmployeeId} options={roster} onChange={(assigneeEmployeeId) => setFilter({ ...filter, assigneeEmployeeId })} />
        <label>
          <input type="checkbox" aria-label="显示已归档待办" checked={filter.includeArchived} onChange={(e) => setFilter({ ...filter, includeArchived: e.target.checked })} /> 含已归档
        </label>
      </div>
      <form
        className="desk-new"
        onSubmit={(e) => {
          e.preventDefault();
          act(async () => {
            await chairmanDeskApi.createTodo({ title, detail: '', status: 'pending', priority, assigneeEmployeeId: '', dueAt: null });
            setTitle('');
          });
        }}
      >
        <input name="todoTitle" aria-label="待办标题" placeholder="新的待办" value={title} onChange={(e) => setTitle(e.target.value)} />
        <select aria-label="新待办优先级" value={priority} onChange={(e) => setPriority(e.target.value)}>
          {Object.entries(PRIORITIES).map(([k, v]) => (
            <option key={k} value={k}>
              {v}
            </option>
          ))}
        </select>
        <button type="submit">添加</button>
      </form>
      <ErrorText text={action.error || (todos.error?.message ?? '')} />
      <ul>
        {(todos.data ?? []).map((t) => (
          <li key={t.id} data-todo-id={t.id} data-status={t.status} data-priority={t.priority}>
            <span className="desk-title">{t.title}</span> <span className="muted">{PRIORITIES[t.priority] ?? t.priority}</span>
            <select aria-label="改变状态" value={t.status} onChange={(e) => act(() => chairmanDeskApi.updateTodo(t.id, { status: e.target.value }))}>
              {Object.entries(TODO_STATUSES).map(([k, v]) => (
                <option key={k} value={k}>
                  {v}
                </option>
              ))}
            </select>
            <button type="button" className="link danger" onClick={() => act(() => chairmanDeskApi.deleteTodo(t.id))}>
              删除
            </button>
          </li>
        ))}
      </ul>
    </div>
  );
}

const REMINDER_ACTIONS: { action: ReminderAction; label: string; when: (status: string) => boolean }[] = [
  { action: 'pause', label: '暂停', when: (s) => s === 'active' },
  { action: 'resume', label: '恢复', when: (s) => s === 'paused' },
  { action: 'cancel', label: '取消', when: (s) => s === 'active' || s === 'paused' },
  { action: 'archive', label: '归档', when: (s) => s === 'completed' || s === 'cancelled' },
];

function Reminders() {
  const queryClient = useQueryClient();
  const roster = useRoster();
  const conversations = Object.fromEntries((useConversations().data ?? []).map((c) => [c.id, c.title || c.id]));
  const [filter, setFilter] = useState<ReminderFilter>({ status: '', conversationId: '', targetAgentId: '', targetEmployeeId: '', includeArchived: false });
  const reminders = useQuery({ queryKey: queryKeys.reminders(filter), queryFn: ({ signal }) => chairmanDeskApi.reminders(filter, signal) });
  const [message, setMessage] = useState('');
  const [employee, setEmployee] = useState('');
  const [minutes, setMinutes] = useState(60);
  const action = useAction();
  const act = (call: () => Promise<unknown>) =>
    void action.run(async () => {
      await call();
      await queryClient.invalidateQueries({ queryKey: ['reminders'] });
    });
  return (
    <div className="desk-reminders" aria-label="提醒">
      <h3>提醒</h3>
      <div className="desk-filters">
        <Choice label="提醒状态" value={filter.status} options={REMINDER_STATUSES} onChange={(status) => setFilter({ ...filter, status })} />
        <Choice label="提醒会话" value={filter.conversationId} options={conversations} onChange={(conversationId) => setFilter({ ...filter, conversationId })} />
        <Choice label="提醒员工" value={filter.targetEmployeeId} options={roster} onChange={(targetEmployeeId) => setFilter({ ...filter, targetEmployeeId })} />
        <label>
          <input type="checkbox" aria-label="显示已归档提醒" checked={filter.includeArchived} onChange={(e) => setFilter({ ...filter, includeArchived: e.target.checked })} /> 含已归档
        </label>
      </div>
      <form
        className="desk-new"
        onSubmit={(e) => {
          e.preventDefault();
          act(async () => {
            await chairmanDeskApi.createReminder({
              message,
              targetEmployeeId: employee,
              scheduleType: 'interval',
              intervalSeconds: minutes * 60,
              cronExpression: '',
              timeZone: '',
              repeatCount: 0,
            });
            setMessage('');
          });
        }}
      >
        <input name="reminderMessage" aria-label="提醒内容" placeholder="提醒内容" value={message} onChange={(e) => setMessage(e.target.value)} />
        <select name="reminderEmployee" aria-label="提醒对象" value={employee} onChange={(e) => setEmployee(e.target.value)}>
          <option value="">请选择员工</option>
          {Object.entries(roster).map(([id, name]) => (
            <option key={id} value={id}>
              {name}
            </option>
          ))}
        </select>
        <input name="reminderMinutes" type="number" min={1} aria-label="间隔分钟" value={minutes} onChange={(e) => setMinutes(Number(e.target.value))} />
        <button type="submit">添加提醒</button>
      </form>
      <ErrorText text={action.error || (reminders.error?.message ?? '')} />
      <ul>
        {(reminders.data ?? []).map((r) => (
          <li key={r.id} data-reminder-id={r.id} data-status={r.status}>
            <span className="desk-title">{r.message}</span> <span className="muted">{roster[r.targetEmployeeId] ?? ''}</span>{' '}
            <span className="muted">{REMINDER_STATUSES[r.status] ?? r.status}</span>
            {REMINDER_ACTIONS.filter((a) => a.when(r.status)).map((a) => (
              <button key={a.action} type="button" className="link" data-action={a.action} onClick={() => act(() => chairmanDeskApi.reminderAction(r.id, a.action))}>
                {a.label}
              </button>
            ))}
          </li>
        ))}
      </ul>
    </div>
  );
}

// The task board the office's board opens: the company's tasks, or a team's, in their columns.
import { useQuery } from '@tanstack/react-query';
import { queryKeys } from '../api/queryKeys';
import { teamTasksApi } from '../api/teamTasks';
import { ErrorText } from '../ui/ErrorText';

const COLUMNS: [string, string][] = [
  ['unclaimed', '待认领'],
  ['in_progress', '进行中'],
  ['review', '待验收'],
  ['blocked', '受阻'],
  ['completed', '已完成'],
];
const PRIORITIES: Record<string, string> = { low: '低', normal: '普通', high: '高', urgent: '紧急' };

export function TaskBoard({ teamId, onBack }: { teamId: string | null; onBack: () => void }) {
  const tasks = useQuery({ queryKey: queryKeys.teamTasks(teamId), queryFn: ({ signal }) => teamTasksApi.list(teamId, signal) });
  return (
    <section className="task-board" aria-label="任务看板" data-team-id={teamId ?? 'company'}>
      <header className="workspace-header">
        <button type="button" className="secondary" onClick={onBack}>
          返回办公室
        </button>
        <h2>任务看板</h2>
      </header>
      <ErrorText text={tasks.error?.message ?? ''} />
      <div className="board-columns">
        {COLUMNS.map(([status, label]) => (
          <div key={status} className="board-column" data-column={status}>
            <h3>{label}</h3>
            {(tasks.data ?? [])
              .filter((t) => t.status === status)
              .map((t) => (
                <div key={t.id} className="board-card" data-task-id={t.id}>
                  {t.title} <span className="muted">{PRIORITIES[t.priority] ?? t.priority}</span>
                </div>
              ))}
          </div>
        ))}
      </div>
    </section>
  );
}

// A team's workspace: an overview of its folder and people, the git review (status, commits,
// branch switch, commit, push), a terminal, the files, and the team's positions and hiring; a
// member's name opens the member's profile.
import { useState } from 'react';
import { useConversations } from '../api/queries';
import { agentAppearance } from '../appearance';
import { Portrait } from '../ui/Portrait';
import { FilesPanel } from './FilesPanel';
import { GitPanel } from './GitPanel';
import { PositionsPanel } from './PositionsPanel';
import { TerminalPanel } from './TerminalPanel';
import { useProjectStatus } from './useProjectStatus';

const TABS = [
  { key: 'overview', label: '概览' },
  { key: 'git', label: '代码审查' },
  { key: 'terminal', label: '终端' },
  { key: 'files', label: '文件' },
  { key: 'positions', label: '岗位' },
] as const;
type Tab = (typeof TABS)[number]['key'];

// onOpenEmployee opens a member's profile.
export function TeamWorkspace({ teamId, onBack, onOpenEmployee }: { teamId: string; onBack: () => void; onOpenEmployee: (employeeId: string) => void }) {
  const team = useConversations().data?.find((c) => c.id === teamId) ?? null;
  const [tab, setTab] = useState<Tab>('overview');
  const workspace = team?.workspacePath ?? '';
  const status = useProjectStatus(workspace);
  if (!team) return <section className="workspace" aria-label="团队工作区" />;
  return (
    <section className="workspace" aria-label="团队工作区" data-open-tab={tab}>
      <header className="workspace-header">
        <button type="button" className="secondary" onClick={onBack}>
          返回办公室
        </button>
        <h2>{team.title}</h2>
        <code>{workspace}</code>
      </header>
      <nav className="workspace-tabs" aria-label="工作区分页">
        {TABS.map((t) => (
          <button key={t.key} type="button" data-tab={t.key} className={t.key === tab ? 'selected' : ''} onClick={() => setTab(t.key)}>
            {t.label}
          </button>
        ))}
      </nav>
      <div className="workspace-body">
        {tab === 'overview' && (
          <dl className="workspace-overview">
            <dt>工作目录</dt>
            <dd>{workspace}</dd>
            <dt>分支</dt>
            <dd data-field="branch">{status.data?.git.available ? status.data.git.branch || '（分离头指针）' : '不是 Git 仓库'}</dd>
            <dt>未提交的文件</dt>
            <dd data-field="dirtyFiles">{status.data?.git.dirtyFiles ?? 0}</dd>
            <dt>成员</dt>
            <dd className="workspace-members">
              {/* The index among all participants picks the same fallback look as the office and the chat. */}
              {team.participants.map((p, i) =>
                p.type === 'chairman' ? null : (
                  <span key={p.id} className="member" data-agent-id={p.id}>
                    <Portrait appearance={agentAppearance(p, i)} customImage={p.customAppearanceImage} size={28} />
                    {p.employeeId ? (
                      <button type="button" className="link" data-employee-id={p.employeeId} title="员工档案" onClick={() => onOpenEmployee(p.employeeId!)}>
                        {p.name}
                      </button>
                    ) : (
                      p.name
                    )}
                  </span>
                ),
              )}
            </dd>
          </dl>
        )}
        {tab === 'git' && <GitPanel workspace={workspace} />}
        {tab === 'terminal' && <TerminalPanel workspace={workspace} />}
        {tab === 'files' && <FilesPanel workspace={workspace} />}
        {tab === 'positions' && <PositionsPanel key={team.id} team={team} />}
      </div>
    </section>
  );
}

// The git review: the branch and its switch, the uncommitted changes with their diffs, commit and
// push, and the recent commits, each opened to its changed files.
import { useState } from 'react';
import { projectApi, type GitChange, type GitCommit } from '../api/project';
import { workspaceRelativePath } from '../conversation/fileLinks';
import { ErrorText } from '../ui/ErrorText';
import { useAction } from '../ui/useAction';
import { useGitStateUpdate, useProjectStatus } from './useProjectStatus';

export function GitPanel({ workspace }: { workspace: string }) {
  const status = useProjectStatus(workspace);
  const update = useGitStateUpdate(workspace);
  const action = useAction();
  const [message, setMessage] = useState('');
  const [opened, setOpened] = useState<GitCommit | null>(null);
  const git = status.data?.git;
  if (status.error) return <ErrorText text={status.error.message} />;
  if (!git) return null;
  if (!git.available) return <p className="muted">工作目录不是 Git 仓库</p>;

  const run = async (call: () => Promise<unknown>) => {
    await action.run(call);
  };
  return (
    <div className="git-panel" data-branch={git.branch ?? ''}>
      <div className="git-branch">
        <label>
          分支
          <select
            aria-label="分支"
            value={git.branch ?? ''}
            disabled={action.busy}
            onChange={(e) => void run(async () => update(await projectApi.switchBranch(workspace, e.target.value)))}
          >
            {(git.branches ?? []).map((b) => (
              <option key={b} value={b}>
                {b}
              </option>
            ))}
          </select>
        </label>
        {git.upstream && (
          <span className="muted">
            {git.upstream} ↑{git.ahead ?? 0} ↓{git.behind ?? 0}
          </span>
        )}
        <button type="button" className="secondary" disabled={action.busy} onClick={() => void run(async () => update(await projectApi.push(workspace)))}>
          推送
        </button>
      </div>
      <h3>未提交的改动（{git.dirtyFiles ?? 0}）</h3>
      <ChangeList workspace={workspace} changes={git.uncommittedChanges ?? []} />
      <form
        className="git-commit"
        onSubmit={(e) => {
          e.preventDefault();
          void run(async () => {
            update(await projectApi.commitAll(workspace, message));
            setMessage('');
          });
        }}
      >
        <input name="commitMessage" aria-label="提交说明" placeholder="提交说明" value={message} onChange={(e) => setMessage(e.target.value)} />
        <button type="submit" disabled={action.busy}>
          提交
        </button>
      </form>
      <ErrorText text={action.error} />
      <h3>最近的提交</h3>
      <ul className="git-commits">
        {(git.commits ?? []).map((c) => (
          <li key={c.hash}>
            <button type="button" className="link" data-commit={c.hash} onClick={() => void action.run(async () => setOpened(await projectApi.commit(workspace, c.hash)))}>
              <code>{c.shortHash}</code> {c.title}
            </button>
          </li>
        ))}
      </ul>
      {opened && (
        <div className="git-commit-view" data-commit={opened.hash}>
          <h3>
            <code>{opened.shortHash}</code> {opened.title}
          </h3>
          <ChangeList workspace={workspace} changes={opened.changes ?? []} />
        </div>
      )}
    </div>
  );
}

// How a changed file's row names what happened to it.
const CHANGE_LABELS: Record<string, string> = { add: '新增', delete: '删除', modify: '修改' };

function ChangeList({ workspace, changes }: { workspace: string; changes: GitChange[] }) {
  return (
    <ul className="git-changes">
      {changes.map((c) => (
        <li key={c.id} data-change-type={c.changeType}>
          <details>
            <summary>
              <span className={`change-${c.changeType}`}>{CHANGE_LABELS[c.changeType] ?? c.changeType}</span> <code title={c.path}>{workspaceRelativePath(c.path, workspace)}</code>
              {c.summary && <span className="muted"> {c.summary}</span>}
            </summary>
            <pre className="git-diff">{c.diff}</pre>
          </details>
        </li>
      ))}
    </ul>
  );
}

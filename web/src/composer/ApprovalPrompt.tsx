// A tool call waiting for the chairman's consent, shown inside the composer.
import { useState } from 'react';
import { approvalsApi, type ApprovalScope } from '../api/approvals';
import type { PendingApproval } from '../conversation/timeline';

function preview(value: unknown): string {
  if (value === undefined || value === null || value === '') return '';
  const shown = typeof value === 'string' ? value : JSON.stringify(value);
  return shown.length > 300 ? `${shown.slice(0, 300)}…` : shown;
}

export function ApprovalPrompt({
  approval,
  agentName,
  onAnswered,
}: {
  approval: PendingApproval;
  agentName: string;
  onAnswered: (permissionId: string) => void;
}) {
  const [busy, setBusy] = useState(false);
  const [error, setError] = useState('');

  const answer = async (call: () => Promise<unknown>) => {
    setBusy(true);
    setError('');
    try {
      await call();
      onAnswered(approval.permissionId);
    } catch (e) {
      setError((e as Error).message);
    } finally {
      setBusy(false);
    }
  };
  const approve = (scope: ApprovalScope) => answer(() => approvalsApi.approve(approval.permissionId, scope));

  return (
    <div className="approval-prompt" role="group" aria-label="工具授权">
      <div className="approval-title">
        {agentName} 请求使用工具 <strong>{approval.displayName}</strong>
      </div>
      {approval.justification && <div className="plain">{approval.justification}</div>}
      {preview(approval.arguments) && <pre className="tool-args">{preview(approval.arguments)}</pre>}
      <div className="approval-actions">
        <button type="button" disabled={busy} onClick={() => approve('once')}>
          仅本次
        </button>
        <button type="button" disabled={busy} onClick={() => approve('run')}>
          当前 Run
        </button>
        <button type="button" className="secondary" disabled={busy} onClick={() => answer(() => approvalsApi.reject(approval.permissionId))}>
          拒绝
        </button>
      </div>
      {error && (
        <div className="error-text" role="alert">
          {error}
        </div>
      )}
    </div>
  );
}

// The approval center: the tool calls waiting for the chairman, each with its conversation, agent
// and project, and the ones already decided.
import { useState } from 'react';
import { approvalsApi, type ApprovalScope } from '../api/approvals';
import type { PermissionRecord } from '../api/types';
import { usePoll } from '../live/usePoll';
import { ErrorText } from '../ui/ErrorText';
import { useAction } from '../ui/useAction';
import { decisionLabel } from './decision';

const HANDLED_POLL_MS = 5000;

function RequestSummary({ record }: { record: PermissionRecord }) {
  const r = record.request;
  const ctx = record.context ?? {};
  return (
    <>
      <div className="approval-title">
        <strong>{r.toolSpec?.name || r.toolCall?.name}</strong>
      </div>
      <dl className="approval-context">
        <dt>会话</dt>
        <dd data-field="conversation">{ctx.conversationTitle || ctx.conversationId || r.conversationId || ''}</dd>
        <dt>员工</dt>
        <dd data-field="agent">{ctx.agentName || ctx.agentId || r.agentId || ''}</dd>
        <dt>项目</dt>
        <dd data-field="project">{ctx.projectName || r.workspacePath || ''}</dd>
      </dl>
      {r.justification && <div className="plain">{r.justification}</div>}
    </>
  );
}

export function ApprovalCenter({
  pending,
  pendingCount,
  onAnswered,
}: {
  pending: PermissionRecord[];
  pendingCount: number;
  onAnswered: () => void;
}) {
  const [handled, setHandled] = useState<PermissionRecord[]>([]);
  const action = useAction();

  // The handled list is only read while the center is open.
  const loadHandled = () => approvalsApi.list('handled').then(setHandled, () => undefined);
  usePoll(() => void loadHandled(), HANDLED_POLL_MS);

  const answer = async (call: () => Promise<unknown>) => {
    if ((await action.run(call)) !== undefined) {
      onAnswered();
      await loadHandled();
    }
  };
  const approve = (id: string, scope: ApprovalScope) => answer(() => approvalsApi.approve(id, scope));

  return (
    <section className="approvals" aria-label="审批中心">
      <h1>
        审批中心 <span className="badge" data-testid="pending-count">{pendingCount}</span>
      </h1>
      <ErrorText text={action.error} />
      <h2>待审批</h2>
      {pending.length === 0 && <div className="empty">暂无待审批的工具调用</div>}
      <ul className="approval-list" aria-label="待审批">
        {pending.map((record) => (
          <li key={record.request.id} data-permission-id={record.request.id} className="card">
            <RequestSummary record={record} />
            <div className="approval-actions">
              <button type="button" disabled={action.busy} onClick={() => void approve(record.request.id, 'once')}>
                仅本次
              </button>
              <button type="button" disabled={action.busy} onClick={() => void approve(record.request.id, 'run')}>
                当前 Run
              </button>
              <button type="button" className="secondary" disabled={action.busy} onClick={() => void answer(() => approvalsApi.reject(record.request.id))}>
                拒绝
              </button>
            </div>
          </li>
        ))}
      </ul>
      <h2>已处理</h2>
      <ul className="approval-list" aria-label="已处理">
        {handled.map((record) => (
          <li key={record.request.id} data-permission-id={record.request.id} className="card">
            <RequestSummary record={record} />
            <div className="decision" data-status={record.status}>
              {decisionLabel(record)}
            </div>
          </li>
        ))}
      </ul>
    </section>
  );
}

// The approval center: the tool calls waiting for the chairman, each with its conversation, agent
// and project, and the ones already decided.
import { useQueryClient } from '@tanstack/react-query';
import { approvalsApi, type ApprovalScope } from '../api/approvals';
import { useApprovals, useApprovalSummary } from '../api/queries';
import { queryKeys } from '../api/queryKeys';
import type { PermissionRecord } from '../api/types';
import { ErrorText } from '../ui/ErrorText';
import { useAction } from '../ui/useAction';
import { decisionLabel } from './decision';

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

export function ApprovalCenter() {
  const queryClient = useQueryClient();
  const pendingCount = useApprovalSummary().data ?? 0;
  const pendingQuery = useApprovals('pending');
  const pending = pendingQuery.data ?? [];
  // The handled list is only read while the center is open.
  const handledQuery = useApprovals('handled');
  const handled = handledQuery.data ?? [];
  const action = useAction();

  const answer = async (call: () => Promise<unknown>) => {
    if ((await action.run(call)) !== undefined) await queryClient.invalidateQueries({ queryKey: queryKeys.approvals });
  };
  const approve = (id: string, scope: ApprovalScope) => answer(() => approvalsApi.approve(id, scope));

  return (
    <section className="approvals" aria-label="审批中心">
      <h1>
        审批中心 <span className="badge" data-testid="pending-count">{pendingCount}</span>
      </h1>
      <ErrorText text={action.error} />
      <h2>待审批</h2>
      <ErrorText text={pendingQuery.error?.message ?? ''} />
      {pendingQuery.isSuccess && pending.length === 0 && <div className="empty">暂无待审批的工具调用</div>}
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
      <ErrorText text={handledQuery.error?.message ?? ''} />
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

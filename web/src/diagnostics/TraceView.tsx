// One trace: its header, its spans as a tree in start order, and a span's captured details on
// demand, kept current by the diagnostics stream.
import { useState } from 'react';
import { diagnosticsApi, type SpanDetail, type SpanRecord } from '../api/diagnostics';
import { ErrorText } from '../ui/ErrorText';
import { diagnosticsFailureText, outcomeLabel, purposeLabel } from './labels';
import { useTraceStream } from './useTraceStream';

const STREAM_STATE_TEXT = { connecting: '正在连接', open: '已连接', interrupted: '连接暂时中断，正在重连' } as const;

export const formatDuration = (ms?: number) =>
  ms === undefined ? '' : ms < 1000 ? `${Math.round(ms)} ms` : `${(ms / 1000).toFixed(ms < 10000 ? 2 : 1)} s`;

// Each span after its parent, children in start order; a span whose parent is not in the list is
// a root.
function depthOrder(spans: SpanRecord[]): { span: SpanRecord; depth: number }[] {
  const ids = new Set(spans.map((s) => s.spanId));
  const children = new Map<string, SpanRecord[]>();
  const roots: SpanRecord[] = [];
  for (const s of spans) {
    if (s.parentSpanId && ids.has(s.parentSpanId)) children.set(s.parentSpanId, [...(children.get(s.parentSpanId) ?? []), s]);
    else roots.push(s);
  }
  const out: { span: SpanRecord; depth: number }[] = [];
  const visit = (s: SpanRecord, depth: number) => {
    out.push({ span: s, depth });
    for (const c of children.get(s.spanId) ?? []) visit(c, depth + 1);
  };
  roots.forEach((r) => visit(r, 0));
  return out;
}

function SpanDetails({ traceId, spanId }: { traceId: string; spanId: string }) {
  const [detail, setDetail] = useState<SpanDetail | null>(null);
  const [error, setError] = useState('');
  const [open, setOpen] = useState(false);
  const toggle = async () => {
    setOpen(!open);
    if (open || detail) return;
    try {
      setDetail(await diagnosticsApi.spanDetail(traceId, spanId));
    } catch (e) {
      setError(diagnosticsFailureText((e as Error).message));
    }
  };
  return (
    <>
      <button type="button" className="link" onClick={() => void toggle()}>
        {open ? '收起' : '详情'}
      </button>
      {open && (
        <div className="span-detail">
          <ErrorText text={error} />
          {detail && (
            <>
              <pre>{JSON.stringify(detail.span.attributes ?? {}, null, 2)}</pre>
              {detail.detailStatus !== 'available' && <p className="hint">{DETAIL_STATUS_TEXT[detail.detailStatus] ?? detail.detailStatus}</p>}
              {detail.details.map((d) => (
                <div key={d.kind}>
                  <strong>{d.kind}</strong>
                  {d.truncated && <span className="hint">（已截断）</span>}
                  <pre>{typeof d.value === 'string' ? d.value : JSON.stringify(d.value, null, 2)}</pre>
                </div>
              ))}
            </>
          )}
        </div>
      )}
    </>
  );
}

const DETAIL_STATUS_TEXT: Record<string, string> = {
  not_captured: '这次运行只记录了摘要；需要完整内容时，请为下一次运行开启详细诊断。',
  expired: '详细内容已超过保留期限。',
  pending: '详细内容仍在记录中。',
  unavailable: '没有可显示的详细内容。',
};

export function TraceView({ traceId, onClose }: { traceId: string; onClose: () => void }) {
  const { trace, spans, state, error, deleted } = useTraceStream(traceId);
  if (deleted) {
    return (
      <div className="trace-view" data-trace-id={traceId} data-deleted="true">
        <p className="hint">这条运行诊断已删除或已超过保留期限。</p>
        <button type="button" onClick={onClose}>
          关闭
        </button>
      </div>
    );
  }
  return (
    <div className="trace-view" data-trace-id={traceId} data-status={trace?.status ?? ''}>
      <div className="trace-header">
        <button type="button" onClick={onClose}>
          返回列表
        </button>
        {trace && (
          <>
            <strong>{trace.name}</strong>
            <span className="trace-purpose">{purposeLabel(trace.purpose)}</span>
            <span className={`trace-outcome outcome-${trace.status}`}>{outcomeLabel(trace.status)}</span>
            <span>{formatDuration(trace.durationMs)}</span>
          </>
        )}
        <span className="stream-state" data-state={state}>
          {STREAM_STATE_TEXT[state]}
        </span>
      </div>
      <ErrorText text={error && diagnosticsFailureText(error)} />
      <ul className="span-list" data-span-count={spans.length}>
        {depthOrder(spans).map(({ span, depth }) => (
          <li key={span.spanId} data-span-id={span.spanId} data-status={span.status} style={{ paddingLeft: depth * 16 }}>
            <span className="span-name">{span.name}</span>
            <span className={`trace-outcome outcome-${span.status}`}>{outcomeLabel(span.status)}</span>
            <span>{formatDuration(span.durationMs)}</span>
            <SpanDetails traceId={traceId} spanId={span.spanId} />
          </li>
        ))}
      </ul>
    </div>
  );
}

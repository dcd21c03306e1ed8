// The diagnostics screen: the service's status (read every 15 s), the traces of the last day with
// their filters, 50 a page, one trace followed live, the metrics of the last day and the
// observability settings. Opened for one run, it lists that run's traces of the last year and
// opens the first.
import { useInfiniteQuery, useQuery, useQueryClient } from '@tanstack/react-query';
import { useEffect, useState } from 'react';
import { diagnosticsApi, type MetricsResult, type ObservabilitySettings, type TraceRecord } from '../api/diagnostics';
import { useConversations } from '../api/queries';
import { queryKeys } from '../api/queryKeys';
import { ErrorText } from '../ui/ErrorText';
import { useAction } from '../ui/useAction';
import { useCaptureNextDetail } from './captureSwitch';
import { diagnosticsFailureText, OUTCOMES, outcomeLabel, PURPOSES, purposeLabel } from './labels';
import { MetricsView } from './MetricsView';
import { defaultTraceFilter, traceListQuery, type TraceFilter } from './traceQuery';
import { formatDuration, TraceView } from './TraceView';

export const DIAGNOSTICS_STATUS_POLL_MS = 15000;

const NO_METRICS: MetricsResult = { from: '', to: '', bucketSeconds: 0, series: [] };

const KINDS = [
  { value: 'execution', label: '执行链路' },
  { value: 'http', label: 'HTTP 请求' },
  { value: '', label: '全部' },
];

// A run the screen was asked to show; "at" tells two requests for the same run apart.
export interface RunTraceRequest {
  runId: string;
  at: number;
}

function StatusLine() {
  const status = useQuery({
    queryKey: queryKeys.diagnosticsStatus,
    queryFn: ({ signal }) => diagnosticsApi.status(signal),
    refetchInterval: DIAGNOSTICS_STATUS_POLL_MS,
  });
  if (status.error) return <ErrorText text={diagnosticsFailureText(status.error.message)} />;
  const s = status.data;
  if (!s) return null;
  const healthy = s.enabled && s.localHealthy;
  return (
    <div className="diagnostics-status" data-healthy={healthy}>
      <span>{!s.enabled ? '本地诊断已关闭' : s.localHealthy ? '本地诊断正常' : '本地诊断存储暂时不可用'}</span>
      <span>已用 {(s.storageBytes / 1024 / 1024).toFixed(1)} MiB</span>
      {s.droppedRecords > 0 && <span>丢弃 {s.droppedRecords} 条记录</span>}
      {s.lastError && <span className="error-text">{s.lastError}</span>}
    </div>
  );
}

function SettingsForm() {
  const queryClient = useQueryClient();
  const query = useQuery({ queryKey: queryKeys.observabilitySettings, queryFn: ({ signal }) => diagnosticsApi.settings(signal) });
  const [restart, setRestart] = useState(false);
  const [captureNext, setCaptureNext] = useCaptureNextDetail();
  const action = useAction();
  const settings = query.data;
  if (!settings) return <ErrorText text={query.error ? diagnosticsFailureText(query.error.message) : ''} />;
  const save = async (change: Partial<ObservabilitySettings>) => {
    const saved = await action.run(() => diagnosticsApi.saveSettings({ ...settings, ...change }));
    if (saved) {
      queryClient.setQueryData(queryKeys.observabilitySettings, saved.settings);
      setRestart(!!saved.restartRequired);
    }
  };
  const days = (key: 'detailRetentionDays' | 'traceRetentionDays' | 'metricRetentionDays', label: string) => (
    <label>
      {label}
      <input
        type="number"
        min={1}
        max={365}
        name={key}
        defaultValue={settings[key]}
        onBlur={(e) => {
          const value = Number(e.target.value);
          if (value !== settings[key]) void save({ [key]: value });
        }}
      />
    </label>
  );
  return (
    <details className="diagnostics-settings">
      <summary>诊断设置</summary>
      <div className="settings-form">
        <label className="inline">
          <input type="checkbox" name="enabled" checked={settings.enabled} onChange={(e) => void save({ enabled: e.target.checked })} />
          记录本地诊断
        </label>
        <label className="inline">
          <input
            type="checkbox"
            name="remoteEnabled"
            checked={settings.remoteEnabled}
            onChange={(e) => void save({ remoteEnabled: e.target.checked })}
          />
          导出到 OTLP 采集器
        </label>
        {days('detailRetentionDays', '详细内容保留天数')}
        {days('traceRetentionDays', '执行链路保留天数')}
        {days('metricRetentionDays', '指标保留天数')}
        <label className="inline">
          <input type="checkbox" name="captureNextDetail" checked={captureNext} onChange={(e) => setCaptureNext(e.target.checked)} />
          下一次运行记录详细内容
        </label>
        {restart && <p className="hint">设置已保存，重启后生效。</p>}
        <ErrorText text={action.error} />
      </div>
    </details>
  );
}

function TraceRow({ trace, onOpen }: { trace: TraceRecord; onOpen: () => void }) {
  const model = trace.model ?? (trace.attributes as Record<string, unknown> | undefined)?.['gen_ai.request.model'];
  return (
    <li data-trace-id={trace.traceId} data-run-id={trace.runId ?? ''}>
      <button type="button" onClick={onOpen}>
        <span className="trace-name">{trace.name}</span>
        <span className="trace-purpose">{purposeLabel(trace.purpose)}</span>
        <span className={`trace-outcome outcome-${trace.status}`}>{outcomeLabel(trace.status)}</span>
        <span className="trace-model">{typeof model === 'string' ? model : ''}</span>
        <span className="trace-time">{new Date(trace.startTime).toLocaleString()}</span>
        <span className="trace-duration">{formatDuration(trace.durationMs)}</span>
      </button>
    </li>
  );
}

function Filters({ filter, onChange }: { filter: TraceFilter; onChange: (f: TraceFilter) => void }) {
  const teams = useConversations().data ?? [];
  const select = (key: keyof TraceFilter, label: string, options: { value: string; label: string }[], all = true) => (
    <label>
      {label}
      <select name={key} value={filter[key]} onChange={(e) => onChange({ ...filter, [key]: e.target.value })}>
        {all && <option value="">全部</option>}
        {options.map((o) => (
          <option key={o.value} value={o.value}>
            {o.label}
          </option>
        ))}
      </select>
    </label>
  );
  const text = (key: 'model' | 'agentId', label: string) => (
    <label>
      {label}
      <input
        name={key}
        defaultValue={filter[key]}
        onKeyDown={(e) => e.key === 'Enter' && onChange({ ...filter, [key]: e.currentTarget.value })}
        onBlur={(e) => e.target.value !== filter[key] && onChange({ ...filter, [key]: e.target.value })}
      />
    </label>
  );
  return (
    <div className="trace-filters">
      {select('kind', '类型', KINDS, false)}
      {select('status', '结果', OUTCOMES)}
      {select('purpose', '用途', PURPOSES)}
      {text('model', '模型')}
      {text('agentId', '员工')}
      {select('conversationId', '团队', teams.map((c) => ({ value: c.id, label: c.title })))}
      {filter.runId && (
        <span className="trace-run-filter">
          运行 {filter.runId}
          <button type="button" onClick={() => onChange({ ...filter, runId: '' })}>
            清除
          </button>
        </span>
      )}
    </div>
  );
}

export function Diagnostics({ runRequest }: { runRequest?: RunTraceRequest | null }) {
  const [filter, setFilter] = useState<TraceFilter>(() => ({ ...defaultTraceFilter(), runId: runRequest?.runId ?? '' }));
  const [openTrace, setOpenTrace] = useState<string | null>(null);
  // A run asked for after the screen was opened replaces the list's filter.
  const [handled, setHandled] = useState<RunTraceRequest | null>(null);
  const [waitingForRun, setWaitingForRun] = useState(!!runRequest);
  if (runRequest && runRequest !== handled) {
    setHandled(runRequest);
    setFilter({ ...defaultTraceFilter(), runId: runRequest.runId });
    setOpenTrace(null);
    setWaitingForRun(true);
  }

  const traces = useInfiniteQuery({
    queryKey: queryKeys.traces(filter),
    queryFn: ({ signal, pageParam }) => diagnosticsApi.traces(traceListQuery(filter, new Date(), pageParam), signal),
    initialPageParam: '',
    getNextPageParam: (last) => last.nextCursor || undefined,
  });
  const metrics = useQuery({ queryKey: queryKeys.diagnosticsMetrics, queryFn: ({ signal }) => diagnosticsApi.metrics(signal) });
  const list = traces.data?.pages.flatMap((p) => p.traces) ?? [];

  useEffect(() => {
    if (!waitingForRun || !traces.isSuccess) return;
    setWaitingForRun(false);
    if (list.length > 0) setOpenTrace(list[0].traceId);
  }, [waitingForRun, traces.isSuccess, list]);

  return (
    <div className="diagnostics">
      <StatusLine />
      <SettingsForm />
      {openTrace ? (
        <TraceView key={openTrace} traceId={openTrace} onClose={() => setOpenTrace(null)} />
      ) : (
        <>
          <Filters key={JSON.stringify(filter)} filter={filter} onChange={setFilter} />
          <button type="button" className="refresh-traces" disabled={traces.isFetching} onClick={() => void traces.refetch()}>
            刷新
          </button>
          <ErrorText text={traces.error ? diagnosticsFailureText(traces.error.message) : ''} />
          <ul className="trace-list" data-loaded={traces.isSuccess} data-count={list.length}>
            {list.map((t) => (
              <TraceRow key={t.traceId} trace={t} onOpen={() => setOpenTrace(t.traceId)} />
            ))}
          </ul>
          {traces.isSuccess && list.length === 0 && <p className="hint">这段时间没有运行诊断。</p>}
          {traces.hasNextPage && (
            <button type="button" className="more-traces" disabled={traces.isFetchingNextPage} onClick={() => void traces.fetchNextPage()}>
              加载更多
            </button>
          )}
          <h3>指标</h3>
          {metrics.error ? <ErrorText text={diagnosticsFailureText(metrics.error.message)} /> : <MetricsView result={metrics.data ?? NO_METRICS} />}
        </>
      )}
    </div>
  );
}

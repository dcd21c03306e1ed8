// Calls of the diagnostics screen: the trace list, one trace with its spans, a span's captured
// details, the metric series, the service's status and the observability settings. The server
// answers them only on this machine.
import { jsonBody, request } from './request';

export interface TraceRecord {
  traceId: string;
  rootSpanId?: string;
  name: string;
  kind: string;
  purpose: string;
  status: string;
  model?: string;
  provider?: string;
  agentId?: string;
  runId?: string;
  conversationId?: string;
  startTime: string;
  endTime?: string;
  durationMs?: number;
  coverage?: string;
  [key: string]: unknown;
}

export interface SpanRecord {
  traceId: string;
  spanId: string;
  parentSpanId?: string;
  name: string;
  kind: string;
  purpose: string;
  status: string;
  startTime: string;
  endTime?: string;
  durationMs?: number;
  attributes?: Record<string, unknown>;
  [key: string]: unknown;
}

export interface TraceSnapshot {
  trace: TraceRecord;
  spans: SpanRecord[];
  nextCursor?: string;
  lastSequence: number;
}

export interface SpanPage {
  spans: SpanRecord[];
  nextCursor?: string;
}

export interface SpanDetail {
  span: SpanRecord;
  details: { kind: string; value: unknown; truncated: boolean; expiresAt: string }[];
  detailStatus: string;
}

export interface DiagnosticsStatus {
  enabled: boolean;
  remoteEnabled: boolean;
  localHealthy: boolean;
  startedAt: string;
  queueDepth: number;
  droppedRecords: number;
  writeFailures: number;
  exportFailures: number;
  storageBytes: number;
  lastError?: string;
  [key: string]: unknown;
}

export interface ObservabilitySettings {
  enabled: boolean;
  remoteEnabled: boolean;
  detailRetentionDays: number;
  traceRetentionDays: number;
  metricRetentionDays: number;
  maxStorageMiB: number;
  [key: string]: unknown;
}

export interface MetricSeries {
  name: string;
  [key: string]: unknown;
}

// The metrics of a range: its effective start and end, the width of one bucket, and the series.
export interface MetricsResult {
  from: string;
  to: string;
  bucketSeconds: number;
  series: MetricSeries[];
}

const base = '/api/observability';
const trace = (id: string) => `${base}/traces/${encodeURIComponent(id)}`;

export const diagnosticsApi = {
  // query: the list's parameters (see traceQuery.ts).
  traces: (query: URLSearchParams, signal?: AbortSignal) =>
    request<{ traces: TraceRecord[] | null; nextCursor?: string }>(`${base}/traces?${query}`, { signal }).then((r) => ({
      traces: r.traces ?? [],
      nextCursor: r.nextCursor ?? '',
    })),
  snapshot: (id: string, signal?: AbortSignal) => request<TraceSnapshot>(trace(id), { signal }),
  spans: (id: string, after: string, limit: number, signal?: AbortSignal) => {
    // "after" empty: from the first span.
    const query = new URLSearchParams({ after, limit: String(limit) });
    return request<SpanPage>(`${trace(id)}/spans?${query}`, { signal });
  },
  spanDetail: (id: string, spanId: string, signal?: AbortSignal) =>
    request<SpanDetail>(`${trace(id)}/spans/${encodeURIComponent(spanId)}`, { signal }),
  streamURL: (id: string, after: number) => `${trace(id)}/stream?after=${after}`,
  metrics: (signal?: AbortSignal) =>
    request<Omit<MetricsResult, 'series'> & { series: MetricSeries[] | null }>(`${base}/metrics`, { signal }).then(
      (r): MetricsResult => ({ from: r.from ?? '', to: r.to ?? '', bucketSeconds: r.bucketSeconds ?? 0, series: r.series ?? [] }),
    ),
  status: (signal?: AbortSignal) => request<DiagnosticsStatus>(`${base}/status`, { signal }),
  settings: (signal?: AbortSignal) =>
    request<{ settings: ObservabilitySettings }>('/api/settings/observability', { signal }).then((r) => r.settings),
  saveSettings: (settings: ObservabilitySettings) =>
    request<{ settings: ObservabilitySettings; restartRequired?: boolean }>('/api/settings/observability', jsonBody('PUT', settings)),
};

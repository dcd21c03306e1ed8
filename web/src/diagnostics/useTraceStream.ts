// One trace followed live: its snapshot first, then the diagnostics stream from the snapshot's last
// sequence. Every "trace.changed" reads the span list again in pages of 500; "trace.reset" (the
// stream's cursor fell out of what is kept) loads the whole trace again; "trace.deleted" ends the
// view. The browser reopens a broken stream by itself, resuming after the last event it got.
import { useEffect, useRef, useState } from 'react';
import { diagnosticsApi, type SpanRecord, type TraceRecord } from '../api/diagnostics';
import { apiBase } from '../api/request';

export const SPAN_PAGE_LIMIT = 500;

export type StreamState = 'connecting' | 'open' | 'interrupted';

export interface TraceStream {
  trace: TraceRecord | null;
  spans: SpanRecord[];
  state: StreamState;
  error: string;
  deleted: boolean;
}

// Every span of the trace, page after page.
export async function readAllSpans(traceId: string, signal: AbortSignal): Promise<SpanRecord[]> {
  const spans: SpanRecord[] = [];
  let after = '';
  do {
    const page = await diagnosticsApi.spans(traceId, after, SPAN_PAGE_LIMIT, signal);
    spans.push(...(page.spans ?? []));
    after = page.nextCursor ?? '';
  } while (after && !signal.aborted);
  return spans;
}

// The trace's own record follows its root span, which the span list carries.
function withRoot(trace: TraceRecord | null, spans: SpanRecord[]): TraceRecord | null {
  if (!trace) return trace;
  const root = spans.find((s) => s.spanId === trace.rootSpanId);
  if (!root) return trace;
  return { ...trace, status: root.status, endTime: root.endTime, durationMs: root.durationMs };
}

export function useTraceStream(traceId: string): TraceStream {
  const [view, setView] = useState<TraceStream>({ trace: null, spans: [], state: 'connecting', error: '', deleted: false });
  // Bumped by "trace.reset": the whole trace is loaded again.
  const [generation, setGeneration] = useState(0);
  const reads = useRef<AbortController | null>(null);

  useEffect(() => {
    const aborter = new AbortController();
    let source: EventSource | null = null;
    const failed = (e: unknown) => {
      if (!aborter.signal.aborted) setView((v) => ({ ...v, error: (e as Error).message }));
    };
    const reread = () => {
      reads.current?.abort();
      const read = new AbortController();
      reads.current = read;
      readAllSpans(traceId, read.signal).then((spans) => {
        if (!read.signal.aborted && !aborter.signal.aborted) setView((v) => ({ ...v, spans, trace: withRoot(v.trace, spans), error: '' }));
      }, failed);
    };
    setView((v) => ({ ...v, state: 'connecting' }));
    diagnosticsApi.snapshot(traceId, aborter.signal).then(async (snapshot) => {
      let spans = snapshot.spans ?? [];
      if (snapshot.nextCursor) spans = await readAllSpans(traceId, aborter.signal);
      if (aborter.signal.aborted) return;
      setView({ trace: withRoot(snapshot.trace, spans), spans, state: 'connecting', error: '', deleted: false });
      source = new EventSource(apiBase + diagnosticsApi.streamURL(traceId, snapshot.lastSequence ?? 0));
      source.onopen = () => setView((v) => ({ ...v, state: 'open' }));
      source.onerror = () => setView((v) => ({ ...v, state: 'interrupted' }));
      source.addEventListener('trace.changed', reread);
      source.addEventListener('trace.reset', () => {
        source?.close();
        setGeneration((g) => g + 1);
      });
      source.addEventListener('trace.deleted', () => {
        source?.close();
        setView((v) => ({ ...v, deleted: true }));
      });
    }, failed);
    return () => {
      aborter.abort();
      reads.current?.abort();
      source?.close();
    };
  }, [traceId, generation]);

  return view;
}

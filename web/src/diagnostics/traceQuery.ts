// The parameters of the trace list: the last day by default, the last 365 days when opened for one
// run, 50 traces a page, execution traces unless another kind is chosen.

export const TRACE_PAGE_SIZE = 50;
const DAY_MS = 24 * 60 * 60 * 1000;

export interface TraceFilter {
  kind: string;
  status: string;
  purpose: string;
  model: string;
  agentId: string;
  conversationId: string;
  // Set when the screen was opened for one run.
  runId: string;
}

export const defaultTraceFilter = (): TraceFilter => ({
  kind: 'execution',
  status: '',
  purpose: '',
  model: '',
  agentId: '',
  conversationId: '',
  runId: '',
});

export function traceListQuery(filter: TraceFilter, now: Date, cursor = ''): URLSearchParams {
  const days = filter.runId ? 365 : 1;
  const query = new URLSearchParams({
    limit: String(TRACE_PAGE_SIZE),
    from: new Date(now.getTime() - days * DAY_MS).toISOString(),
    to: now.toISOString(),
  });
  const optional: [string, string][] = [
    ['kind', filter.kind],
    ['status', filter.status],
    ['purpose', filter.purpose],
    ['model', filter.model.trim()],
    ['agentId', filter.agentId.trim()],
    ['conversationId', filter.conversationId],
    ['runId', filter.runId],
    ['cursor', cursor],
  ];
  for (const [key, value] of optional) if (value) query.set(key, value);
  return query;
}

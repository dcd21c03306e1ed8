// The keys of the query cache: one per list or record the page reads. A change invalidates the keys
// of what it touched.
export const queryKeys = {
  company: ['settings', 'company'] as const,
  model: ['settings', 'model'] as const,
  positions: ['settings', 'positions'] as const,
  tools: ['tools'] as const,
  teams: ['settings', 'teams'] as const,
  proxy: ['settings', 'proxy'] as const,
  mcp: ['settings', 'mcp'] as const,
  speech: ['settings', 'speech'] as const,
  conversations: ['conversations'] as const,
  turnPage: (conversationId: string) => ['turn-page', conversationId] as const,
  activeRuns: ['active-runs'] as const,
  notices: ['notices', 'summary'] as const,
  approvals: ['approvals'] as const,
  approvalSummary: ['approvals', 'summary'] as const,
  approvalList: (state: 'pending' | 'handled') => ['approvals', state] as const,
};

// Calls of the long-term memory page: the overview of the published memory, a manual extraction,
// the model names of the two phases, the consolidation agent's latest session, one file and a line
// search. The switch itself is the company setting "longMemory.enabled".
import { jsonBody, request } from './request';

export interface MemoryOverview {
  enabled: boolean;
  extractionRunning: boolean;
  activeGeneration?: string;
  lastPublishedAt: string;
  phase2Status: string;
  lastError?: string;
  retryAfter: string;
  attemptCount: number;
  rolloutCount: number;
  projectCount: number;
  summaryTokens: number;
  summaryBudget: number;
}

export interface MemoryFile {
  path: string;
  bytes: number;
}

export interface MemoryMatch {
  path: string;
  lineStart: number;
  lineEnd: number;
  snippet: string;
  sourceRolloutIds?: string[];
}

export interface MemoryAgentEvent {
  sequence: number;
  type: string;
  iteration?: number;
  text?: string;
  toolName?: string;
  isError?: boolean;
  createdAt: string;
}

export interface MemoryAgentSession {
  id: string;
  status: string;
  model: string;
  startedAt: string;
  finishedAt: string;
  iterations: number;
  toolCalls: number;
  compactions: number;
  error?: string;
  events: MemoryAgentEvent[] | null;
}

export interface LongMemorySettings {
  enabled: boolean;
  extractModelName: string;
  consolidationModelName: string;
}

// How many matches a search shows.
export const MEMORY_SEARCH_LIMIT = 12;

const base = '/api/company/long-memory';
// The memory database's answer while no generation has been published.
const MEMORY_NOTHING_PUBLISHED = '长期记忆记录不存在';

export const longMemoryApi = {
  // modelProblems: why a stored model name cannot be used, one sentence each.
  overview: (signal?: AbortSignal) =>
    request<{ overview: MemoryOverview; files: MemoryFile[] | null; modelProblems?: string[] }>(base, { signal }).then((r) => ({
      overview: r.overview,
      files: r.files ?? [],
      modelProblems: r.modelProblems ?? [],
    })),
  extract: () => request<{ started: boolean; running: boolean }>(`${base}/extract`, { method: 'POST' }),
  saveModels: (models: { extractModelName?: string; consolidationModelName?: string }) =>
    request<{ settings: LongMemorySettings }>(`${base}/settings`, jsonBody('PATCH', models)).then((r) => r.settings),
  agentSession: (signal?: AbortSignal) =>
    request<{ session: MemoryAgentSession | null }>(`${base}/agent-session`, { signal }).then((r) => r.session),
  file: (path: string, signal?: AbortSignal) =>
    request<{ content: string; path: string }>(`${base}/file?path=${encodeURIComponent(path)}`, { signal }).then((r) => r.content),
  search: (q: string, path: string, signal?: AbortSignal) => {
    const query = new URLSearchParams({ q, limit: String(MEMORY_SEARCH_LIMIT) });
    if (path) query.set('path', path);
    // A memory that has published nothing yet answers "长期记忆记录不存在": there is nothing to find.
    return request<{ matches: MemoryMatch[] | null }>(`${base}/search?${query}`, { signal }).then(
      (r) => r.matches ?? [],
      (error: unknown) => {
        if (error instanceof Error && error.message === MEMORY_NOTHING_PUBLISHED) return [];
        throw error;
      },
    );
  },
};

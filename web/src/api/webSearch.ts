// Calls of the web search service the agents search with: its settings, a probe search and the
// reveal of a stored key to this machine's own page.
import { jsonBody, request } from './request';

export type WebSearchProvider = 'tavily' | 'brave';

export interface WebSearchSettings {
  provider: WebSearchProvider;
  maxResults: number;
  providers: {
    tavily: { apiKeyConfigured: boolean; searchDepth: string };
    brave: { apiKeyConfigured: boolean };
  };
}

export interface SaveWebSearchSettings {
  provider: WebSearchProvider;
  maxResults: number;
  providers: Record<WebSearchProvider, { apiKey: string; searchDepth?: string }>;
}

export const webSearchApi = {
  settings: (signal?: AbortSignal) =>
    request<{ settings: WebSearchSettings }>('/api/settings/web-search', { signal }).then((r) => r.settings),
  save: (body: SaveWebSearchSettings) =>
    request<{ settings: WebSearchSettings }>('/api/settings/web-search', jsonBody('PUT', body)).then((r) => r.settings),
  test: (provider: WebSearchProvider, apiKey: string, searchDepth: string) =>
    request<{ ok: boolean; resultCount: number }>('/api/settings/web-search/test', jsonBody('POST', { provider, apiKey, searchDepth })),
  reveal: (provider: WebSearchProvider) =>
    request<{ apiKey: string }>('/api/settings/web-search/reveal', jsonBody('POST', { provider })).then((r) => r.apiKey),
};

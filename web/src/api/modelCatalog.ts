// Calls of the model choices and of the ChatGPT account: the models the settings name, the models a
// provider being configured offers, and the account's sign-in, status and Codex models.
import { jsonBody, request } from './request';

// One choice "provider/model" (or the bare id a provider answers with).
export interface ModelOption {
  id: string;
  display_name: string;
  providerName?: string;
  modelId?: string;
  supportsReasoningEffort: boolean;
}

export interface CodexStatus {
  available: boolean;
  authenticated: boolean;
  accountIdHint?: string;
  error?: string;
}

export type CodexLoginMethod = 'browser' | 'device_code';

// One sign-in attempt; "pending" until it is "completed" or "failed".
export interface CodexLogin {
  id: string;
  method: CodexLoginMethod;
  state: 'pending' | 'completed' | 'failed' | string;
  authorizationUrl?: string;
  verificationUrl?: string;
  userCode?: string;
  error?: string;
}

export interface CodexModel {
  id: string;
  displayName?: string;
  description?: string;
}

export interface FetchModelsRequest {
  provider_name: string;
  base_url: string;
  api_key: string;
}

type Models<T> = { models: T[] | null };
const models = <T>(r: Models<T>) => r.models ?? [];

export const modelCatalogApi = {
  options: (signal?: AbortSignal) => request<Models<ModelOption>>('/api/settings/models', { signal }).then(models),
  fetchOffered: (body: FetchModelsRequest) =>
    request<Models<ModelOption>>('/api/settings/models/fetch', jsonBody('POST', body)).then(models),

  codexStatus: (signal?: AbortSignal) =>
    request<{ status: CodexStatus }>('/api/settings/openai-codex/status', { signal }).then((r) => r.status),
  codexLogin: (method: CodexLoginMethod) =>
    request<{ login: CodexLogin }>('/api/settings/openai-codex/login', jsonBody('POST', { method })).then((r) => r.login),
  codexLoginState: (id: string) =>
    request<{ login: CodexLogin }>(`/api/settings/openai-codex/login/${encodeURIComponent(id)}`).then((r) => r.login),
  codexLogout: () =>
    request<{ status: CodexStatus }>('/api/settings/openai-codex/logout', jsonBody('POST', {})).then((r) => r.status),
  codexModels: () =>
    request<{ models: CodexModel[] | null; warning?: string }>('/api/settings/openai-codex/models').then((r) => r.models ?? []),
};

// Calls of the company settings, models, voice and network features.
//
// Keys go out in password fields once and never come back: the answers carry "apiKeyConfigured"
// and an empty "apiKey".
import { jsonBody, request } from './request';

export interface OwnerProfile {
  name: string;
  title: string;
  description: string;
  appearance: string;
  locked: boolean;
}

export interface AssistantProfile {
  agentId: string;
  name: string;
  title: string;
  appearance: string;
  enabled: boolean;
  generated: boolean;
  [key: string]: unknown;
}

export interface CompanySettings {
  name: string;
  owner: OwnerProfile;
  assistant: AssistantProfile;
  [key: string]: unknown;
}

export interface ProviderSettings {
  name: string;
  baseUrl: string;
  models: string[];
  apiKeyConfigured: boolean;
  enabled: boolean;
  [key: string]: unknown;
}

export interface ModelSettings {
  providerName: string;
  baseUrl: string;
  model: string;
  defaultModel: string;
  defaultReasoningEffort: string;
  apiKeyConfigured: boolean;
  providers: ProviderSettings[];
}

export interface SaveModelSettings {
  provider_name: string;
  previous_provider_name: string;
  base_url: string;
  api_key: string;
  model: string;
  default_model: string;
  default_reasoning_effort: string;
  models: string[];
}

export interface Toolbox {
  toolGroups: string[] | null;
  tools: string[] | null;
  disabledTools: string[] | null;
  skills: string[] | null;
  disabledMcpServers: string[] | null;
}

export interface Position {
  id: string;
  name: string;
  description: string;
  enabled: boolean;
  toolbox: Toolbox;
  [key: string]: unknown;
}

export interface TeamTemplate {
  id: string;
  name: string;
  description: string;
  enabled: boolean;
  userVisible?: boolean;
  [key: string]: unknown;
}

export interface TeamSettings {
  defaultTeamTemplateId: string;
  items: TeamTemplate[];
}

export interface ToolOption {
  name: string;
  displayName: string;
  description: string;
  groupId: string;
  groupName: string;
  systemManaged: boolean;
  available: boolean;
}

export interface ProxySettings {
  http: string;
  https: string;
  noProxy: string[] | null;
}

export interface McpEnvItem {
  name: string;
  value: string;
}

// One MCP server as stored: a program run over stdio, or an address reached over HTTP or SSE.
export interface McpServer {
  name: string;
  type: string;
  command: string;
  url: string;
  args: string[] | null;
  env: McpEnvItem[] | null;
  passEnv: string[] | null;
  bearerTokenEnv: string;
  headers: McpEnvItem[] | null;
  envHeaders: McpEnvItem[] | null;
  cwd: string;
  enabled: boolean;
  permissionMode: string;
}

export interface SpeechSettings {
  apiKeyConfigured: boolean;
  workspaceId: string;
  model: string;
  voice: string;
  language: string;
  instructions: string;
  endpoint: string;
  enabled: boolean;
  playbackMode: string;
  voiceInputMode: string;
  voiceSendMode: string;
}

export interface SaveSpeechSettings {
  api_key: string;
  workspace_id: string;
  model: string;
  voice: string;
  language: string;
  instructions: string;
  endpoint: string;
  enabled: boolean;
  playback_mode: string;
  voice_input_mode: string;
  voice_send_mode: string;
}

export interface GeneratedAssistant {
  settings: CompanySettings;
  conversation: { id: string; title: string };
}

type Section<T> = { settings: T };
const settings = <T>(r: Section<T>) => r.settings;

export const settingsApi = {
  company: (signal?: AbortSignal) => request<Section<CompanySettings>>('/api/settings/company', { signal }).then(settings),
  saveCompany: (company: CompanySettings) =>
    request<Section<CompanySettings>>('/api/settings/company', jsonBody('PUT', company)).then(settings),
  renameCompany: (name: string) =>
    request<Section<CompanySettings>>('/api/settings/company/name', jsonBody('PATCH', { name })).then(settings),
  setOwnerAppearance: (appearance: string) =>
    request<Section<CompanySettings>>('/api/settings/company/owner/appearance', jsonBody('PATCH', { appearance })).then(
      settings,
    ),
  generateAssistant: (workspacePath: string) =>
    request<GeneratedAssistant>('/api/settings/company/assistant/generate', jsonBody('POST', { workspace_path: workspacePath })),

  model: (signal?: AbortSignal) => request<Section<ModelSettings>>('/api/settings/model', { signal }).then(settings),
  saveModel: (body: SaveModelSettings) =>
    request<Section<ModelSettings>>('/api/settings/model', jsonBody('PUT', body)).then(settings),
  deleteProvider: (name: string) =>
    request<Section<ModelSettings>>(`/api/settings/model/providers/${encodeURIComponent(name)}`, { method: 'DELETE' }).then(
      settings,
    ),

  positions: (signal?: AbortSignal) =>
    request<Section<{ items: Position[] }>>('/api/settings/agents', { signal }).then((r) => r.settings.items ?? []),
  savePositions: (items: Position[]) =>
    request<Section<{ items: Position[] }>>('/api/settings/agents', jsonBody('PUT', { items })).then(
      (r) => r.settings.items ?? [],
    ),
  teams: (signal?: AbortSignal) => request<Section<TeamSettings>>('/api/settings/teams', { signal }).then(settings),
  saveTeams: (teams: TeamSettings) => request<Section<TeamSettings>>('/api/settings/teams', jsonBody('PUT', teams)).then(settings),
  tools: (signal?: AbortSignal) => request<{ tools: ToolOption[] }>('/api/tools', { signal }).then((r) => r.tools ?? []),

  proxy: (signal?: AbortSignal) => request<Section<ProxySettings>>('/api/settings/proxy', { signal }).then(settings),
  saveProxy: (http: string, https: string, noProxy: string[]) =>
    request<Section<ProxySettings>>('/api/settings/proxy', jsonBody('PUT', { http, https, no_proxy: noProxy })).then(settings),

  mcp: (signal?: AbortSignal) =>
    request<Section<{ servers: McpServer[] | null }>>('/api/settings/mcp', { signal }).then((r) => r.settings.servers ?? []),
  saveMcp: (servers: McpServer[]) =>
    request<Section<{ servers: McpServer[] | null }>>('/api/settings/mcp', jsonBody('PUT', { servers })).then(
      (r) => r.settings.servers ?? [],
    ),

  speech: (signal?: AbortSignal) => request<Section<SpeechSettings>>('/api/settings/speech', { signal }).then(settings),
  saveSpeech: (body: SaveSpeechSettings) =>
    request<Section<SpeechSettings>>('/api/settings/speech', jsonBody('PUT', body)).then(settings),
};

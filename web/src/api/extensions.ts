// Calls of the company's extensions: plugins (the installed ones, the official catalog, an uploaded
// package), the skills a workspace may pick, and the skill market (the ClawHub registry).
import { jsonBody, request } from './request';

export interface PluginInstallation {
  id: string;
  name: string;
  version: string;
  description: string;
  author?: string;
  source: string;
  enabled: boolean;
  installedAt: string;
  signatureVerified: boolean;
  permissions: string[] | null;
  approvalMode: string;
  skills: unknown[] | null;
  mcpServers: unknown[] | null;
}

export interface OfficialPlugin {
  id: string;
  name: string;
  version: string;
  description: string;
  author?: string;
  signatureVerified: boolean;
  permissions: string[] | null;
  supported: boolean;
}

export interface Plugins {
  installed: PluginInstallation[];
  official: OfficialPlugin[];
}

export interface SkillOption {
  name: string;
  label: string;
  description: string;
  source: string;
  sourceLabel: string;
}

export interface MarketSkill {
  slug: string;
  displayName: string;
  summary: string;
  owner?: string;
  version?: string;
  downloads?: number;
  installs?: number;
  stars?: number;
  score?: number;
  security?: { status: string; hasWarnings: boolean };
}

// Where a skill is taken over to: the company's own skills, or one workspace's.
export type SkillScope = 'company' | 'project';

type SkillList = { skills: SkillOption[] | null };
const skillsOf = (r: SkillList) => r.skills ?? [];

export const extensionsApi = {
  plugins: (signal?: AbortSignal) =>
    request<{ settings: { installations: PluginInstallation[] | null }; official: OfficialPlugin[] | null }>('/api/plugins', {
      signal,
    }).then((r): Plugins => ({ installed: r.settings?.installations ?? [], official: r.official ?? [] })),
  installOfficial: (id: string) =>
    request<{ installation: PluginInstallation }>(`/api/plugins/${encodeURIComponent(id)}/install`, { method: 'POST' }),
  uninstall: (id: string) => request<{ removed: boolean }>(`/api/plugins/${encodeURIComponent(id)}/install`, { method: 'DELETE' }),
  importPlugin: (file: File) => {
    const form = new FormData();
    form.append('file', file);
    return request<{ installation: PluginInstallation }>('/api/plugins/import', { method: 'POST', body: form });
  },

  skills: (workspacePath: string, signal?: AbortSignal) =>
    request<SkillList>(`/api/skills?workspace_path=${encodeURIComponent(workspacePath)}`, { signal }).then(skillsOf),
  deleteSkill: (name: string, source: string, workspacePath: string) =>
    request<SkillList>('/api/skills', jsonBody('DELETE', { name, source, workspace_path: workspacePath })).then(skillsOf),
  importSkill: (file: File, scope: SkillScope, workspacePath: string) => {
    const form = new FormData();
    form.append('file', file);
    form.append('scope', scope);
    form.append('workspace_path', workspacePath);
    return request<SkillList & { name: string }>('/api/skills/import', { method: 'POST', body: form });
  },
  market: (query: string, signal?: AbortSignal) =>
    request<{ skills: MarketSkill[] | null }>(`/api/skill-market?query=${encodeURIComponent(query)}`, { signal }).then(
      (r) => r.skills ?? [],
    ),
  purchase: (slug: string, scope: SkillScope, workspacePath: string) =>
    request<SkillList & { path: string }>(
      '/api/skill-market/purchase',
      jsonBody('POST', { slug, scope, workspace_path: workspacePath }),
    ),
};

// What the composer offers while the chairman types: the workspace's skills after "/", the
// plugins and plugin skills after "@".
import { request } from './request';

export interface SkillOption {
  name: string;
  label: string;
  description: string;
  source: string;
  sourceLabel: string;
}

export interface MentionSkill {
  name: string;
  label: string;
  description: string;
}

export interface MentionPlugin {
  id: string;
  name: string;
  description: string;
  source: string;
  skills: MentionSkill[] | null;
}

export const composerCatalogApi = {
  skills: (workspacePath: string, signal?: AbortSignal) =>
    request<{ skills: SkillOption[] | null }>(`/api/skills?${new URLSearchParams({ workspace_path: workspacePath })}`, { signal }).then(
      (r) => r.skills ?? [],
    ),
  mentions: (signal?: AbortSignal) =>
    request<{ plugins: MentionPlugin[] | null }>('/api/plugins/mentions', { signal }).then((r) => r.plugins ?? []),
};

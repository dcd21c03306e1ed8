// Calls of the project view: the repository's state, a commit, branch switch, commit and push, the
// workspace's files. Every call names the workspace folder as "workspace_path".
import { jsonBody, request } from './request';

export interface GitChange {
  id: string;
  source: string;
  commitHash?: string;
  commitTitle?: string;
  path: string;
  summary: string;
  changeType: string;
  diff: string;
}

export interface GitCommit {
  hash: string;
  shortHash: string;
  title: string;
  authoredAt: string;
  changes?: GitChange[] | null;
  changesLoaded: boolean;
}

export interface GitState {
  available: boolean;
  branch?: string;
  branches?: string[];
  remote?: string;
  upstream?: string;
  ahead?: number;
  behind?: number;
  head?: string;
  dirtyFiles?: number;
  uncommittedChanges?: GitChange[];
  commits?: GitCommit[] | null;
}

export interface ProjectStatus {
  workspace: { path: string; name: string };
  git: GitState;
}

export interface FileEntry {
  name: string;
  path: string;
  type: string;
  size: number;
  modifiedAt: string;
}

// A folder with its entries, or a file with its text.
export interface ProjectFile {
  path: string;
  type: 'file' | 'directory';
  size?: number;
  modifiedAt?: string;
  preview?: string;
  truncated?: boolean;
  binary?: boolean;
  entries?: FileEntry[];
}

const q = (values: Record<string, string>) => '?' + new URLSearchParams(values).toString();

export const projectApi = {
  status: (workspacePath: string, signal?: AbortSignal) =>
    request<ProjectStatus>('/api/project-status' + q({ workspace_path: workspacePath }), { signal }),
  commit: (workspacePath: string, hash: string) =>
    request<{ commit: GitCommit }>('/api/project-git/commit' + q({ workspace_path: workspacePath, hash })).then((r) => r.commit),
  switchBranch: (workspacePath: string, branch: string) =>
    request<{ git: GitState }>('/api/project-git/switch', jsonBody('POST', { workspace_path: workspacePath, branch })).then((r) => r.git),
  commitAll: (workspacePath: string, message: string) =>
    request<{ git: GitState }>('/api/project-git/commit', jsonBody('POST', { workspace_path: workspacePath, message })).then((r) => r.git),
  push: (workspacePath: string) =>
    request<{ git: GitState }>('/api/project-git/push', jsonBody('POST', { workspace_path: workspacePath })).then((r) => r.git),
  file: (workspacePath: string, path: string, signal?: AbortSignal) =>
    request<ProjectFile>('/api/project-files' + q({ workspace_path: workspacePath, path }), { signal }),
  createFile: (workspacePath: string, path: string, type: 'file' | 'directory', content: string) =>
    request<ProjectFile>('/api/project-files', jsonBody('POST', { workspace_path: workspacePath, path, type, content })),
  saveFile: (workspacePath: string, path: string, content: string) =>
    request<ProjectFile>('/api/project-files', jsonBody('PUT', { workspace_path: workspacePath, path, content })),
  deleteFile: (workspacePath: string, path: string) =>
    request<{ path: string; deleted: boolean }>('/api/project-files', jsonBody('DELETE', { workspace_path: workspacePath, path })),
};

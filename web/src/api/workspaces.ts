// Calls of the workspace options: the known folders, the check of a typed folder, and the
// desktop's folder dialog.
import { jsonBody, request } from './request';

export interface WorkspaceOption {
  path: string;
  label: string;
}

export const workspacesApi = {
  // The folders the program knows (the office, the teams' workspaces), offered as choices.
  options: (signal?: AbortSignal) =>
    request<{ workspaces: WorkspaceOption[] }>('/api/workspace-options', { signal }).then((r) => r.workspaces ?? []),
  // Fails with the server's text when the folder does not exist or is no folder.
  check: (path: string) =>
    request<{ workspaces: WorkspaceOption[] }>(`/api/workspace-options?path=${encodeURIComponent(path)}`).then(() => undefined),
  // The folder chosen in the dialog, or null when the chairman cancelled it.
  pick: (initialPath: string) =>
    request<{ path: string | null }>('/api/workspace-options/pick-directory', jsonBody('POST', { initial_path: initialPath })).then(
      (r) => r.path,
    ),
};

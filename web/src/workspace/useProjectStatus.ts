import { useQuery, useQueryClient } from '@tanstack/react-query';
import { projectApi, type GitState, type ProjectStatus } from '../api/project';
import { queryKeys } from '../api/queryKeys';

// The workspace's repository state, read when the workspace opens and after each git action.
export function useProjectStatus(workspace: string) {
  return useQuery({
    queryKey: queryKeys.projectStatus(workspace),
    queryFn: ({ signal }) => projectApi.status(workspace, signal),
    enabled: workspace !== '',
  });
}

// A git action answers the new state; it replaces the one shown.
export function useGitStateUpdate(workspace: string) {
  const queryClient = useQueryClient();
  return (git: GitState) =>
    queryClient.setQueryData<ProjectStatus>(queryKeys.projectStatus(workspace), (old) => (old ? { ...old, git } : old));
}

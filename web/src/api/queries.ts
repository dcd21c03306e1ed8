// The page's reads of the API as queries, each under its key, with the polls of the page as refetch
// intervals (paused while the page is hidden).
import { useQuery, useQueryClient } from '@tanstack/react-query';
import { useEffect, useRef } from 'react';
import { approvalsApi } from './approvals';
import { conversationsApi } from './conversations';
import { employeesApi } from './employees';
import { noticesApi } from './notices';
import { queryKeys } from './queryKeys';
import { settingsApi } from './settings';
import { workspacesApi } from './workspaces';

export const NOTICE_POLL_MS = 3000;
export const APPROVAL_POLL_MS = 5000;
export const ACTIVE_RUNS_POLL_MS = 1600;
// The office follows the executive assistant's activity by reading the office conversation's turns again.
export const OFFICE_TURNS_POLL_MS = 1800;

export const useCompany = () => useQuery({ queryKey: queryKeys.company, queryFn: ({ signal }) => settingsApi.company(signal) });

// Not polled: the list is read again on the events of the open conversation ("conversation.updated"),
// after the page's own changes, when the conversations at work change (useActiveRuns) and when the
// page comes back.
export const useConversations = () =>
  useQuery({ queryKey: queryKeys.conversations, queryFn: ({ signal }) => conversationsApi.list(signal), refetchOnWindowFocus: true });

// When the conversations at work change, a run began or ended somewhere (and may have renamed,
// reordered or made a conversation): the conversation list is read again.
export function useActiveRuns() {
  const queryClient = useQueryClient();
  const query = useQuery({ queryKey: queryKeys.activeRuns, queryFn: ({ signal }) => conversationsApi.activeRuns(signal), refetchInterval: ACTIVE_RUNS_POLL_MS });
  const working = query.data?.join('\n');
  const seen = useRef(working);
  useEffect(() => {
    if (working === undefined) return;
    if (seen.current !== undefined && seen.current !== working) void queryClient.invalidateQueries({ queryKey: queryKeys.conversations });
    seen.current = working;
  }, [working, queryClient]);
  return query;
}

// Also read at once when the page comes back.
export const useNoticeSummary = () =>
  useQuery({
    queryKey: queryKeys.notices,
    queryFn: ({ signal }) => noticesApi.summary(signal),
    refetchInterval: NOTICE_POLL_MS,
    refetchOnWindowFocus: true,
  });

export const useApprovalSummary = () =>
  useQuery({
    queryKey: queryKeys.approvalSummary,
    queryFn: ({ signal }) => approvalsApi.summary(signal),
    refetchInterval: APPROVAL_POLL_MS,
    refetchOnWindowFocus: true,
  });

export const useApprovals = (state: 'pending' | 'handled') =>
  useQuery({
    queryKey: queryKeys.approvalList(state),
    queryFn: ({ signal }) => approvalsApi.list(state, signal),
    refetchInterval: APPROVAL_POLL_MS,
    refetchOnWindowFocus: true,
  });

export const useModelSettings = () => useQuery({ queryKey: queryKeys.model, queryFn: ({ signal }) => settingsApi.model(signal) });
export const useTeamSettings = () => useQuery({ queryKey: queryKeys.teams, queryFn: ({ signal }) => settingsApi.teams(signal) });
export const usePositions = () => useQuery({ queryKey: queryKeys.positions, queryFn: ({ signal }) => settingsApi.positions(signal) });
export const useTools = () => useQuery({ queryKey: queryKeys.tools, queryFn: ({ signal }) => settingsApi.tools(signal) });
export const useProxySettings = () => useQuery({ queryKey: queryKeys.proxy, queryFn: ({ signal }) => settingsApi.proxy(signal) });
export const useMcpServers = () => useQuery({ queryKey: queryKeys.mcp, queryFn: ({ signal }) => settingsApi.mcp(signal) });
export const useSpeechSettings = () => useQuery({ queryKey: queryKeys.speech, queryFn: ({ signal }) => settingsApi.speech(signal) });

// The turns an office shows its agents by: the office conversation's polled every 1.8 s; a team's,
// unpolled, read once and again when the team's events say its turns changed (office/useTeamTurns.ts).
export const useOfficeTurns = (conversationId: string | null, polled = true) =>
  useQuery({
    queryKey: queryKeys.officeTurns(conversationId ?? ''),
    queryFn: ({ signal }) => conversationsApi.turnPage(conversationId!, {}, signal),
    enabled: !!conversationId,
    refetchInterval: polled ? OFFICE_TURNS_POLL_MS : false,
    staleTime: polled ? 0 : Infinity,
  });

export const useWorkspaceOptions = () =>
  useQuery({ queryKey: queryKeys.workspaceOptions, queryFn: ({ signal }) => workspacesApi.options(signal) });

export const useEmployees = () => useQuery({ queryKey: queryKeys.employees, queryFn: ({ signal }) => employeesApi.list(signal) });

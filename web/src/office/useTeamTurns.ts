// The turns of a team whose office is shown: read once when the office opens, then again only when
// the team's events say a turn was added, started or ended, which is all the office shows of them
// (who works, who waits, who is tired). An idle team costs its open event stream and nothing else.
import { useQueryClient } from '@tanstack/react-query';
import { useEffect } from 'react';
import { useOfficeTurns } from '../api/queries';
import { queryKeys } from '../api/queryKeys';
import type { TurnPage } from '../api/types';
import { followConversation } from '../live/conversationStream';
import { EventType as E } from '../live/eventTypes.generated';

const TURN_CHANGES = new Set<string>([E.MessageAdded, E.AgentMessageDelivered, E.RunStarted, E.RunCompleted, E.RunFailed, E.RunCancelled]);

export function useTeamTurns(conversationId: string | null) {
  const queryClient = useQueryClient();
  const page = useOfficeTurns(conversationId, false);
  const loaded = page.data !== undefined;
  useEffect(() => {
    if (!conversationId || !loaded) return;
    const key = queryKeys.officeTurns(conversationId);
    // The stream starts where the first page ends; the pages read later need no stream of their own.
    const after = queryClient.getQueryData<TurnPage>(key)?.eventCursor ?? 0;
    return followConversation(conversationId, after, (event) => {
      if (TURN_CHANGES.has(event.type)) void queryClient.invalidateQueries({ queryKey: key });
    });
  }, [conversationId, loaded, queryClient]);
  return page;
}

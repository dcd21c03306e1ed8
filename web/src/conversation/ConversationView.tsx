// One conversation: its last page of turns, then its live events, with the composer below.
import { useQuery, useQueryClient } from '@tanstack/react-query';
import { useCallback, useEffect, useMemo, useState } from 'react';
import { conversationsApi } from '../api/conversations';
import { useApprovals, useConversations } from '../api/queries';
import { queryKeys } from '../api/queryKeys';
import type { AgentEvent, Conversation, PermissionRecord } from '../api/types';
import { Composer } from '../composer/Composer';
import { followConversation } from '../live/conversationStream';
import { EventType } from '../live/eventTypes.generated';
import { useSpeechPlayback } from '../speech/useSpeechPlayback';
import { forgetQueuedInputs, queuedInputs, rememberContextUsage, rememberQueuedInput } from '../storage';
import { agentLooks } from './agents';
import { FileLinkContext } from './fileLinkContext';
import type { FileLink } from './fileLinks';
import { FileReferenceView } from './FileReferenceView';
import {
  addMessage,
  applyEvent,
  emptyTimeline,
  removeApproval,
  setRunStatus,
  shownMessage,
  startCommandCard,
  takenInInputs,
  timelineFromPage,
  trackRun,
  type PendingApproval,
  type Timeline,
} from './timeline';
import { TimelineView } from './TimelineView';

const noPermissions: PermissionRecord[] = [];

function approvalFromRecord(record: PermissionRecord): PendingApproval {
  const r = record.request;
  return {
    permissionId: r.id,
    runId: r.runId,
    toolCallId: r.toolCall?.id ?? '',
    name: r.toolCall?.name ?? '',
    displayName: r.toolSpec?.name || r.toolCall?.name || '',
    arguments: r.toolCall?.arguments,
    justification: r.justification ?? '',
  };
}

export function ConversationView({ conversationId, agentId }: { conversationId: string | null; agentId?: string }) {
  const queryClient = useQueryClient();
  // The turn page starts the view; from then on the conversation's events keep it up to date, so
  // the page is read once per opening and never again in the background.
  const page = useQuery({
    queryKey: queryKeys.turnPage(conversationId ?? ''),
    queryFn: ({ signal }) => conversationsApi.turnPage(conversationId!, {}, signal),
    enabled: conversationId !== null,
    staleTime: Infinity,
    gcTime: 0,
  });
  // The record itself follows the list, which "conversation.updated" invalidates: a rename or a
  // change of the team shows here and in the list alike.
  const listed = useConversations().data?.find((c) => c.id === conversationId);
  const conversation: Conversation | null = listed ?? page.data?.conversation ?? null;
  const pendingPermissions = useApprovals('pending').data ?? noPermissions;
  const [timeline, setTimeline] = useState<Timeline>(emptyTimeline);
  // Approvals answered here, hidden until the next poll no longer lists them.
  const [answered, setAnswered] = useState<ReadonlySet<string>>(new Set());
  const playSpeech = useSpeechPlayback(conversationId);
  // The file a link in a message opened, shown over the conversation.
  const [openedFile, setOpenedFile] = useState<FileLink | null>(null);
  useEffect(() => setOpenedFile(null), [conversationId]);

  useEffect(() => {
    setTimeline(emptyTimeline());
    if (!conversationId || !page.data) return;
    setTimeline(queuedInputs(localStorage, conversationId).reduce((t, m) => addMessage(t, m, true), timelineFromPage(page.data)));
    return followConversation(conversationId, page.data.eventCursor ?? 0, (event: AgentEvent) => {
      if (event.type === EventType.ConversationUpdated) {
        void queryClient.invalidateQueries({ queryKey: queryKeys.conversations });
        return;
      }
      if (playSpeech(event)) return;
      setTimeline((t) => applyEvent(t, event));
    });
  }, [conversationId, page.data, queryClient, playSpeech]);

  useEffect(() => {
    if (!conversationId) return;
    for (const [agentId, usage] of Object.entries(timeline.contextUsage)) {
      rememberContextUsage(localStorage, conversationId, agentId, usage);
    }
  }, [conversationId, timeline.contextUsage]);

  useEffect(() => {
    if (!conversationId) return;
    const taken = takenInInputs(timeline, queuedInputs(localStorage, conversationId));
    if (taken.length > 0) forgetQueuedInputs(localStorage, conversationId, taken);
  }, [conversationId, timeline]);

  useEffect(() => {
    const listed = new Set(pendingPermissions.map((p) => p.request.id));
    setAnswered((old) => (Array.from(old).every((id) => listed.has(id)) ? old : new Set(Array.from(old).filter((id) => listed.has(id)))));
  }, [pendingPermissions]);

  const approvals = useMemo(() => {
    const byId = new Map(timeline.approvals.map((a) => [a.permissionId, a]));
    for (const record of pendingPermissions) {
      const inConversation = (record.request.conversationId || record.context?.conversationId) === conversationId;
      if (inConversation && !byId.has(record.request.id)) byId.set(record.request.id, approvalFromRecord(record));
    }
    return Array.from(byId.values()).filter((a) => !answered.has(a.permissionId));
  }, [timeline.approvals, pendingPermissions, conversationId, answered]);

  const look = useMemo(() => agentLooks(conversation?.participants ?? []), [conversation]);

  const onApprovalAnswered = useCallback(
    (permissionId: string) => {
      setAnswered((old) => new Set(old).add(permissionId));
      setTimeline((t) => removeApproval(t, permissionId));
      void queryClient.invalidateQueries({ queryKey: queryKeys.approvals });
    },
    [queryClient],
  );

  return (
    <FileLinkContext.Provider value={conversationId ? setOpenedFile : null}>
    <section className="conversation" aria-label="会话">
      <header className="conversation-header">
        <h1>{conversation?.title ?? (conversationId ? '' : '请选择一个会话')}</h1>
        {conversation && (
          <span className="participants">{conversation.participants.map((p) => p.name || p.id).join('、')}</span>
        )}
      </header>
      {page.error ? (
        <div className="error-text" role="alert">
          {page.error.message}
        </div>
      ) : (
        <TimelineView entries={timeline.entries} look={look} />
      )}
      <Composer
        conversation={conversation}
        timeline={timeline}
        approvals={approvals}
        look={look}
        initialTarget={agentId}
        onMessageSent={(result) =>
          setTimeline((t) => {
            const message = shownMessage(result.message);
            const withMessage = message ? addMessage(t, message) : t;
            return result.run ? trackRun(withMessage, result.run) : withMessage;
          })
        }
        onInputQueued={(result) => {
          // Steering input is context for the running agent; it is shown until the agent takes it in.
          const message = shownMessage({ ...result.message, contextOnly: false });
          if (!message || !conversationId) return;
          rememberQueuedInput(localStorage, conversationId, message);
          setTimeline((t) => addMessage(t, message, true));
        }}
        onCommandStarted={(kind, run) => setTimeline((t) => startCommandCard(t, kind, run))}
        onRunCancelling={(runId) => setTimeline((t) => setRunStatus(t, runId, 'cancelling'))}
        onApprovalAnswered={onApprovalAnswered}
      />
      {openedFile && conversationId && (
        <FileReferenceView
          conversationId={conversationId}
          workspacePath={conversation?.workspacePath ?? ''}
          link={openedFile} onClose={() => setOpenedFile(null)} />
      )}
    </section>
    </FileLinkContext.Provider>
  );
}

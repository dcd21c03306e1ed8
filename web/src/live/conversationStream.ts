// The live events of one conversation, as server-sent events. The browser reopens a broken stream
// by itself and sends the last event ID it saw, from which the server resumes.
import { apiBase } from '../api/request';
import type { AgentEvent } from '../api/types';
import { EventType as E } from './eventTypes.generated';

// The names this page listens for, as the program names them (internal/domain/event.h).
export const CONVERSATION_EVENT_NAMES = [
  E.RunStarted,
  E.AssistantThinking,
  E.AssistantDelta,
  E.AssistantCompleted,
  E.ToolStarted,
  E.ToolPermissionRequired,
  E.ToolPermissionApproved,
  E.ToolPermissionRejected,
  E.ToolCompleted,
  E.ToolImage,
  E.ToolCancelled,
  E.FileChanged,
  E.AgentMessageDelivered,
  E.MessageAdded,
  E.ConversationUpdated,
  E.AutoCompactStart,
  E.AutoCompactDone,
  E.AutoCompactFailed,
  E.TokenUsage,
  E.ContextInjected,
  E.RunRetrying,
  E.SpeechAudioStart,
  E.SpeechAudioChunk,
  E.SpeechAudioDone,
  E.SpeechAudioError,
  E.SelfReviewStarted,
  E.SelfReviewDelta,
  E.SelfReviewCompleted,
  E.ContextCompressionStarted,
  E.ContextCompressionCompleted,
  E.RunCompleted,
  E.RunCancelled,
  E.RunFailed,
] as const;

// The program's other types, which never reach a conversation's stream under their own name: a
// failed tool goes out as "tool.completed" with an error, and the task board has a stream of its own.
export const NOT_ON_CONVERSATION_STREAM = [E.ToolFailed, E.TeamTaskChanged] as const;

export function conversationEventsURL(conversationId: string, after: number): string {
  return `${apiBase}/api/conversations/${encodeURIComponent(conversationId)}/events?after=${after}`;
}

// Follows the conversation from the event cursor of its turn page until the returned function is
// called. Each event reaches onEvent under the name it was sent with.
export function followConversation(conversationId: string, after: number, onEvent: (event: AgentEvent) => void): () => void {
  const source = new EventSource(conversationEventsURL(conversationId, after));
  const listener = (name: string) => (message: MessageEvent<string>) => {
    let data: unknown;
    try {
      data = JSON.parse(message.data);
    } catch {
      return;
    }
    if (data && typeof data === 'object') onEvent({ ...(data as AgentEvent), type: name });
  };
  for (const name of CONVERSATION_EVENT_NAMES) source.addEventListener(name, listener(name));
  return () => source.close();
}

// The live events of one conversation, as server-sent events. The browser reopens a broken stream
// by itself and sends the last event ID it saw, from which the server resumes.
import { apiBase } from '../api/request';
import type { AgentEvent } from '../api/types';

export const CONVERSATION_EVENT_NAMES = [
  'run.started',
  'assistant.thinking',
  'assistant.delta',
  'assistant.completed',
  'tool.started',
  'tool.permission_required',
  'tool.permission_approved',
  'tool.permission_rejected',
  'tool.completed',
  'tool.image',
  'tool.cancelled',
  'file.changed',
  'agent.message_delivered',
  'message.added',
  'conversation.updated',
  'runtime.auto_compact_start',
  'runtime.auto_compact_done',
  'runtime.auto_compact_failed',
  'runtime.token_usage',
  'runtime.context_injected',
  'run.retrying',
  'speech.audio.start',
  'speech.audio.chunk',
  'speech.audio.done',
  'speech.audio.error',
  'self_review.started',
  'self_review.delta',
  'self_review.completed',
  'context_compression.started',
  'context_compression.completed',
  'run.completed',
  'run.cancelled',
  'run.failed',
] as const;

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

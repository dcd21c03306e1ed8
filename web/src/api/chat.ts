// Calls of the chat feature: messages, queued input, commands and stopping a run.
import { jsonBody, request } from './request';
import type { Message, WorkRef } from './types';

export type ToolPermissionMode = 'default' | 'full_access';
export type CaptureLevel = 'summary' | 'detail';

export type OutgoingAttachment =
  | { type: 'local_file'; path: string; name: string; sizeBytes: number }
  | { type: 'image'; mimeType: string; dataUrl: string; name: string; sizeBytes: number };

export interface PluginMention {
  kind: string;
  pluginId: string;
  pluginName: string;
  skillName?: string;
}

export interface OutgoingMessage {
  content: string;
  agent_id: string;
  reasoning_effort: string;
  tool_permission_mode: ToolPermissionMode;
  plugin_mentions: PluginMention[];
  diagnostics: { capture: CaptureLevel };
  attachments: OutgoingAttachment[];
}

export interface SentMessage {
  message: Message;
  turn: WorkRef;
  run?: WorkRef;
}

export interface QueuedInput {
  message: Message;
  turnId: string;
  runId: string;
}

export interface CommandInput {
  agent_id: string;
  reasoning_effort: string;
  diagnostics: { capture: CaptureLevel };
}

const path = (id: string) => `/api/conversations/${encodeURIComponent(id)}`;

export const chatApi = {
  send: (conversationId: string, body: OutgoingMessage) =>
    request<SentMessage>(`${path(conversationId)}/messages`, jsonBody('POST', body)),
  queueInput: (conversationId: string, body: OutgoingMessage) =>
    request<QueuedInput>(`${path(conversationId)}/pending-inputs`, jsonBody('POST', body)),
  rewriteTurn: (
    conversationId: string,
    turnId: string,
    body: { content: string; plugin_mentions: PluginMention[]; attachments: OutgoingAttachment[] },
  ) => request<unknown>(`${path(conversationId)}/turns/${encodeURIComponent(turnId)}/rewrite`, jsonBody('POST', body)),
  selfReview: (conversationId: string, body: CommandInput & { prompt: string }) =>
    request<{ run: WorkRef }>(`${path(conversationId)}/self-review`, jsonBody('POST', body)).then((r) => r.run),
  compress: (conversationId: string, body: CommandInput) =>
    request<{ run: WorkRef }>(`${path(conversationId)}/compress`, jsonBody('POST', body)).then((r) => r.run),
  cancelRun: (runId: string) =>
    request<{ run: { id: string; status: string } }>(`/api/runs/${encodeURIComponent(runId)}/cancel`, { method: 'POST' }).then(
      (r) => r.run,
    ),
};

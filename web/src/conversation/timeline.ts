// The visible history of one conversation, built from a turn page and then grown event by event.
//
// Everything here is idempotent: a stored event that arrives again (a replay after a reconnection,
// the stored and the live copy of one message) changes nothing, so the view never shows a message or
// a text twice. Streaming text grows a draft of its run; the run's stored answer replaces the draft.
import type { AgentEvent, ConversationNotice, MessageAttachment, TurnPage, WorkRef } from '../api/types';
import { EventType as E } from '../live/eventTypes.generated';

// The visible list keeps this many entries, the newest.
export const MAX_ENTRIES = 240;

export const ACTIVE_RUN_STATUSES = ['queued', 'running', 'waiting_permission', 'cancelling'];

export interface ShownMessage {
  id: string;
  agentId: string;
  role: string;
  content: string;
  attachments: MessageAttachment[];
  createdAt: string;
  runId: string;
  notice: ConversationNotice | null;
}

export type ToolStatus = 'running' | 'waiting' | 'done' | 'error' | 'cancelled' | 'rejected';
export type CardStatus = 'running' | 'done' | 'failed' | 'cancelled';

export type Entry =
  | { kind: 'message'; key: string; message: ShownMessage; queued: boolean }
  | { kind: 'draft'; key: string; runId: string; agentId: string; text: string; thinking: string; open: boolean }
  | {
      kind: 'tool';
      key: string;
      runId: string;
      name: string;
      displayName: string;
      groupId: string;
      status: ToolStatus;
      arguments: unknown;
      resultSummary: string;
      images: string[];
    }
  | { kind: 'file'; key: string; path: string; summary: string }
  | { kind: 'delivery'; key: string; from: string; to: string; content: string }
  | { kind: 'notice'; key: string; notice: ConversationNotice }
  | {
      kind: 'compression';
      key: string;
      runId: string;
      automatic: boolean;
      status: CardStatus;
      preTokens: number;
      postTokens: number;
      error: string;
    }
  | { kind: 'self-review'; key: string; runId: string; status: CardStatus; text: string; path: string; error: string }
  | { kind: 'run-note'; key: string; runId: string; text: string; failed: boolean }
  // The model call failed and is tried again: shown while the run waits for the next attempt.
  | { kind: 'run-retry'; key: string; runId: string; attempt: number; maxRetries: number; delayMs: number; error: string };

export interface RunInfo {
  id: string;
  agentId: string;
  status: string;
  startedAt: number;
  finishedAt: number;
}

export interface PendingApproval {
  permissionId: string;
  runId: string;
  toolCallId: string;
  name: string;
  displayName: string;
  arguments: unknown;
  justification: string;
}

export interface ContextFigures {
  tokensLeftPercent: number;
  tokensLeft: number;
  contextWindow: number;
}

export interface Timeline {
  entries: Entry[];
  runs: Record<string, RunInfo>;
  approvals: PendingApproval[];
  // By agent ID: the latest context-usage figures of its runs.
  contextUsage: Record<string, ContextFigures>;
}

export const emptyTimeline = (): Timeline => ({ entries: [], runs: {}, approvals: [], contextUsage: {} });

const text = (value: unknown): string => (typeof value === 'string' ? value : '');
const num = (value: unknown): number => (typeof value === 'number' && Number.isFinite(value) ? value : 0);
const record = (value: unknown): Record<string, unknown> =>
  value && typeof value === 'object' && !Array.isArray(value) ? (value as Record<string, unknown>) : {};
const time = (value: unknown): number => {
  const ms = Date.parse(text(value));
  return Number.isFinite(ms) && ms > 0 ? ms : 0;
};

// A message as the API builds it, or as the run engine stored it (content blocks instead of text).
export function shownMessage(value: unknown): ShownMessage | null {
  const m = record(value);
  const id = text(m.id);
  if (id === '' || m.contextOnly === true) return null;
  let content = text(m.content);
  let attachments = Array.isArray(m.attachments) ? (m.attachments as MessageAttachment[]) : [];
  if (Array.isArray(m.content)) {
    const blocks = m.content.map(record);
    content = blocks.filter((b) => b.type === 'text').map((b) => text(b.text)).join('');
    attachments = blocks.flatMap((b): MessageAttachment[] => {
      if (b.type === 'image_url') return [{ type: 'image', mimeType: 'image/*', dataUrl: text(b.imageUrl) }];
      if (b.type === 'local_file_path')
        return [{ type: 'local_file', path: text(b.filePath), name: text(b.fileName), sizeBytes: num(b.fileSizeBytes) }];
      return [];
    });
  }
  return {
    id,
    agentId: text(m.agentId),
    role: text(m.role),
    content,
    attachments,
    createdAt: text(m.createdAt),
    runId: text(m.runId),
    notice: m.notice ? (m.notice as ConversationNotice) : null,
  };
}

// Tool messages and an assistant's bare tool requests belong to the tool cards, not the chat.
function visible(message: ShownMessage): boolean {
  if (message.role === 'tool') return false;
  return message.content.trim() !== '' || message.attachments.length > 0 || message.notice !== null;
}

function withEntries(t: Timeline, entries: Entry[]): Timeline {
  return { ...t, entries: entries.length > MAX_ENTRIES ? entries.slice(entries.length - MAX_ENTRIES) : entries };
}

function upsert(t: Timeline, key: string, make: (old: Entry | undefined) => Entry): Timeline {
  const at = t.entries.findIndex((e) => e.key === key);
  if (at < 0) return withEntries(t, [...t.entries, make(undefined)]);
  const entries = [...t.entries];
  entries[at] = make(entries[at]);
  return { ...t, entries };
}

export function addMessage(t: Timeline, message: ShownMessage, queued = false): Timeline {
  if (!visible(message)) return t;
  const key = `msg:${message.id}`;
  if (t.entries.some((e) => e.key === key)) {
    return upsert(t, key, (old) => ({ kind: 'message', key, message, queued: old?.kind === 'message' && queued && old.queued }));
  }
  // The stored answer of a run takes the place of the text streamed so far.
  if (message.role === 'assistant' && message.runId) {
    const draftAt = t.entries.findLastIndex((e) => e.kind === 'draft' && e.runId === message.runId);
    if (draftAt >= 0) {
      const entries = [...t.entries];
      entries[draftAt] = { kind: 'message', key, message, queued: false };
      return { ...t, entries };
    }
  }
  return withEntries(t, [...t.entries, { kind: 'message', key, message, queued }]);
}

// Work that a call just created, before its events arrive.
export function trackRun(t: Timeline, ref: WorkRef): Timeline {
  if (t.runs[ref.id]) return t;
  return { ...t, runs: { ...t.runs, [ref.id]: { id: ref.id, agentId: ref.agentId, status: ref.status, startedAt: Date.now(), finishedAt: 0 } } };
}

export function setRunStatus(t: Timeline, runId: string, status: string, at = 0, agentId = ''): Timeline {
  const old = t.runs[runId];
  const ended = !ACTIVE_RUN_STATUSES.includes(status);
  // A run that ended stays ended: late copies of earlier events must not revive it.
  if (old && !ACTIVE_RUN_STATUSES.includes(old.status) && !ended) return t;
  const run: RunInfo = {
    id: runId,
    agentId: agentId || old?.agentId || '',
    status,
    startedAt: old?.startedAt || at || Date.now(),
    finishedAt: ended ? at || old?.finishedAt || Date.now() : 0,
  };
  const approvals = ended ? t.approvals.filter((a) => a.runId !== runId) : t.approvals;
  let next: Timeline = { ...t, runs: { ...t.runs, [runId]: run }, approvals };
  if (ended) next = closeDrafts(next, runId);
  return next;
}

function closeDrafts(t: Timeline, runId: string): Timeline {
  if (!t.entries.some((e) => e.kind === 'draft' && e.runId === runId && e.open)) return t;
  return { ...t, entries: t.entries.map((e) => (e.kind === 'draft' && e.runId === runId ? { ...e, open: false } : e)) };
}

export function removeApproval(t: Timeline, permissionId: string): Timeline {
  return { ...t, approvals: t.approvals.filter((a) => a.permissionId !== permissionId) };
}

export function addApproval(t: Timeline, approval: PendingApproval): Timeline {
  if (t.approvals.some((a) => a.permissionId === approval.permissionId)) return t;
  const run = t.runs[approval.runId];
  if (run && !ACTIVE_RUN_STATUSES.includes(run.status)) return t;
  return { ...t, approvals: [...t.approvals, approval] };
}

// The card of a command the chairman just started, shown before its first event arrives.
export function startCommandCard(t: Timeline, kind: 'compression' | 'self-review', run: WorkRef): Timeline {
  const e: AgentEvent = { type: kind, runId: run.id, conversationId: run.conversationId, createdAt: '' };
  const next = trackRun(t, run);
  return kind === 'compression' ? compressionCard(next, e, false, 'running') : selfReviewCard(next, e, (card) => card);
}

export function agentOfRun(t: Timeline, runId: string): string {
  return t.runs[runId]?.agentId ?? '';
}

export function isAgentWorking(t: Timeline, agentId: string): boolean {
  return Object.values(t.runs).some((r) => r.agentId === agentId && ACTIVE_RUN_STATUSES.includes(r.status));
}

// The run that the stop button ends: the given agent's, or any for the whole team.
export function activeRun(t: Timeline, agentId: string | null): RunInfo | null {
  const active = Object.values(t.runs).filter(
    (r) => ACTIVE_RUN_STATUSES.includes(r.status) && (agentId === null || r.agentId === agentId),
  );
  return active.sort((a, b) => b.startedAt - a.startedAt)[0] ?? null;
}

function growDraft(t: Timeline, e: AgentEvent, field: 'text' | 'thinking'): Timeline {
  const piece = text(e.text);
  if (piece === '') return t;
  const last = t.entries.findLast((x) => x.kind !== 'run-note' && x.kind !== 'run-retry' && 'runId' in x && x.runId === e.runId);
  if (last && last.kind === 'draft' && last.open) {
    return upsert(t, last.key, (old) => (old && old.kind === 'draft' ? { ...old, [field]: old[field] + piece } : old!));
  }
  // Text after a tool call starts a new piece of the answer, shown after the tool.
  const segment = t.entries.filter((x) => x.kind === 'draft' && x.runId === e.runId).length;
  const key = `draft:${e.runId}:${segment}`;
  const draft: Entry = { kind: 'draft', key, runId: e.runId, agentId: agentOfRun(t, e.runId), text: '', thinking: '', open: true };
  draft[field] = piece;
  return withEntries(t, [...t.entries, draft]);
}

function toolEntry(t: Timeline, e: AgentEvent, status: ToolStatus | null): Timeline {
  const callId = text(e.toolCallId);
  if (callId === '') return t;
  const key = `tool:${callId}`;
  return upsert(t, key, (old) => {
    const prev = old && old.kind === 'tool' ? old : null;
    return {
      kind: 'tool',
      key,
      runId: e.runId || prev?.runId || '',
      name: text(e.name) || prev?.name || '',
      displayName: text(e.displayName) || prev?.displayName || text(e.name),
      groupId: text(e.groupId) || prev?.groupId || 'other',
      // A call the chairman refused ends with an error result; it stays marked as refused.
      status: status === 'error' && prev?.status === 'rejected' ? 'rejected' : (status ?? prev?.status ?? 'running'),
      arguments: e.arguments ?? prev?.arguments,
      resultSummary: text(e.resultSummary) || prev?.resultSummary || '',
      images: prev?.images ?? [],
    };
  });
}

function toolImage(t: Timeline, e: AgentEvent): Timeline {
  const url = text(e.imageUrl);
  const next = toolEntry(t, e, null);
  const key = `tool:${text(e.toolCallId)}`;
  if (!url.startsWith('data:image/')) return next;
  return upsert(next, key, (old) =>
    old && old.kind === 'tool' && !old.images.includes(url) ? { ...old, images: [...old.images, url] } : old!,
  );
}

function compressionCard(t: Timeline, e: AgentEvent, automatic: boolean, status: CardStatus): Timeline {
  const figures = record(e.payload);
  const key = `compression:${e.runId}:${automatic ? 'auto' : 'manual'}`;
  return upsert(t, key, (old) => {
    const prev = old && old.kind === 'compression' ? old : null;
    return {
      kind: 'compression',
      key,
      runId: e.runId,
      automatic,
      status,
      preTokens: num(figures.preTokens) || prev?.preTokens || 0,
      postTokens: num(figures.postTokens) || prev?.postTokens || 0,
      error: text(figures.error) || text(e.error) || prev?.error || '',
    };
  });
}

function selfReviewCard(t: Timeline, e: AgentEvent, change: (card: Extract<Entry, { kind: 'self-review' }>) => Entry): Timeline {
  const key = `self-review:${e.runId}`;
  return upsert(t, key, (old) =>
    change(old && old.kind === 'self-review' ? old : { kind: 'self-review', key, runId: e.runId, status: 'running', text: '', path: '', error: '' }),
  );
}

function retrying(t: Timeline, e: AgentEvent): Timeline {
  const key = `run-retry:${e.runId}`;
  return upsert(t, key, () => ({
    kind: 'run-retry',
    key,
    runId: e.runId,
    attempt: num(e.attempt),
    maxRetries: num(e.maxRetries),
    delayMs: num(e.delay),
    error: text(e.message),
  }));
}

function endRun(t: Timeline, e: AgentEvent, status: 'completed' | 'cancelled' | 'failed'): Timeline {
  // The retries are over once the run ends, however it ended.
  const withoutRetry = t.entries.some((x) => x.key === `run-retry:${e.runId}`)
    ? { ...t, entries: t.entries.filter((x) => x.key !== `run-retry:${e.runId}`) }
    : t;
  let next = setRunStatus(withoutRetry, e.runId, status, time(e.createdAt));
  const cardStatus: CardStatus = status === 'completed' ? 'done' : status;
  const manualCompression = next.entries.some((x) => x.key === `compression:${e.runId}:manual`);
  if (manualCompression) next = compressionCard(next, e, false, cardStatus);
  const selfReview = next.entries.find((x) => x.key === `self-review:${e.runId}`);
  if (selfReview && selfReview.kind === 'self-review' && selfReview.status === 'running' && status !== 'completed') {
    next = selfReviewCard(next, e, (card) => ({ ...card, status: cardStatus, error: text(e.error) }));
  }
  if (status !== 'completed' && !manualCompression && !selfReview) {
    const note = status === 'cancelled' ? '已停止' : text(e.error) || 'run failed';
    next = upsert(next, `run-note:${e.runId}`, () => ({ kind: 'run-note', key: `run-note:${e.runId}`, runId: e.runId, text: note, failed: status === 'failed' }));
  }
  return next;
}

function contextUsage(t: Timeline, e: AgentEvent): Timeline {
  const p = record(e.payload);
  const agentId = text(p.agentId) || agentOfRun(t, e.runId);
  if (!agentId || typeof p.tokens_left_percent !== 'number') return t;
  const figures = { tokensLeftPercent: num(p.tokens_left_percent), tokensLeft: num(p.tokens_left), contextWindow: num(p.context_window) };
  return { ...t, contextUsage: { ...t.contextUsage, [agentId]: figures } };
}

// Steering input that the running agent took in: the chairman's queued text, now delivered. The
// event carries what was injected under "payload"; a turn page holds it in place of the message,
// which is stored as context of the run only.
function contextInjected(t: Timeline, e: AgentEvent): Timeline {
  const p = record(e.payload);
  if (text(p.source) !== 'human_steer') return t;
  const id = text(p.messageId);
  const content = text(p.content);
  const queued = t.entries.find(
    (x) => x.kind === 'message' && x.queued && (x.message.id === id || x.message.content === content),
  );
  if (queued) return upsert(t, queued.key, (old) => (old && old.kind === 'message' ? { ...old, queued: false } : old!));
  const message: ShownMessage = {
    id,
    agentId: agentOfRun(t, e.runId),
    role: 'user',
    content,
    attachments: [],
    createdAt: text(p.sourceCreatedAt) || text(e.createdAt),
    runId: e.runId,
    notice: null,
  };
  return id ? addMessage(t, message) : t;
}

function delivery(t: Timeline, e: AgentEvent): Timeline {
  const id = text(e.groupMessageId) || text(e.messageId);
  if (id === '') return t;
  const to = text(e.toAgentName) || (Array.isArray(e.toAgentNames) ? e.toAgentNames.map(text).join('、') : '');
  const key = `delivery:${id}`;
  return upsert(t, key, () => ({ kind: 'delivery', key, from: text(e.fromAgentName), to, content: text(e.content) }));
}

// The chairman's queued inputs that the agent has taken in by now.
export function takenInInputs(t: Timeline, queued: ShownMessage[]): string[] {
  return queued
    .filter((m) => t.entries.some((e) => e.kind === 'message' && e.message.id === m.id && !e.queued))
    .map((m) => m.id);
}

export function applyEvent(t: Timeline, e: AgentEvent): Timeline {
  const at = time(e.createdAt);
  switch (e.type) {
    case E.RunStarted:
      return setRunStatus(t, e.runId, 'running', at, text(e.agentId));
    case E.RunRetrying:
      return retrying(t, e);
    case E.RunCompleted:
      return endRun(t, e, 'completed');
    case E.RunCancelled:
      return endRun(t, e, 'cancelled');
    case E.RunFailed:
      return endRun(t, e, 'failed');
    case E.AssistantDelta:
      return growDraft(t, e, 'text');
    case E.AssistantThinking:
      return growDraft(t, e, 'thinking');
    case E.AssistantCompleted:
      return closeDrafts(t, e.runId);
    case E.MessageAdded: {
      const message = shownMessage(e.message);
      return message ? addMessage(t, message) : t;
    }
    case E.ToolStarted:
      return toolEntry(t, e, 'running');
    case E.ToolPermissionRequired: {
      const next = setRunStatus(toolEntry(t, e, 'waiting'), e.runId, 'waiting_permission', at);
      return addApproval(next, {
        permissionId: text(e.permissionId),
        runId: e.runId,
        toolCallId: text(e.toolCallId),
        name: text(e.name),
        displayName: text(e.displayName) || text(e.name),
        arguments: e.arguments,
        justification: text(e.justification),
      });
    }
    case E.ToolPermissionApproved:
      return setRunStatus(removeApproval(toolEntry(t, e, 'running'), text(e.permissionId)), e.runId, 'running', at);
    case E.ToolPermissionRejected:
      return setRunStatus(removeApproval(toolEntry(t, e, 'rejected'), text(e.permissionId)), e.runId, 'running', at);
    case E.ToolCompleted:
      return toolEntry(t, e, e.isError === true ? 'error' : 'done');
    case E.ToolCancelled:
      return toolEntry(t, e, 'cancelled');
    case E.ToolImage:
      return toolImage(t, e);
    case E.FileChanged: {
      const key = `file:${text(e.toolCallId) || text(e.path)}`;
      return upsert(t, key, () => ({ kind: 'file', key, path: text(e.path), summary: text(e.summary) }));
    }
    case E.AgentMessageDelivered:
      return delivery(t, e);
    case E.TokenUsage:
      return contextUsage(t, e);
    case E.ContextInjected:
      return contextInjected(t, e);
    case E.AutoCompactStart:
      return compressionCard(t, e, true, 'running');
    case E.AutoCompactDone:
      return contextUsage(compressionCard(t, e, true, 'done'), e);
    case E.AutoCompactFailed:
      return compressionCard(t, e, true, 'failed');
    case E.ContextCompressionStarted:
      return compressionCard(t, e, false, 'running');
    case E.ContextCompressionCompleted:
      return contextUsage(compressionCard(t, e, false, 'done'), e);
    case E.SelfReviewStarted:
      return selfReviewCard(t, e, (card) => card);
    case E.SelfReviewDelta:
      return selfReviewCard(t, e, (card) => ({ ...card, text: card.text + text(e.text) }));
    case E.SelfReviewCompleted:
      return selfReviewCard(t, e, (card) => ({ ...card, status: 'done', text: text(e.text) || card.text, path: text(e.path) }));
    default:
      return t;
  }
}

// A turn page as the view starts it: its items in order, then the runs' own statuses, which are
// newer than any event the page holds.
export function timelineFromPage(page: TurnPage): Timeline {
  let t = emptyTimeline();
  for (const turn of page.turns ?? []) {
    for (const run of turn.runs ?? []) {
      t = { ...t, runs: { ...t.runs, [run.id]: { id: run.id, agentId: run.agentId, status: run.status, startedAt: time(run.createdAt), finishedAt: 0 } } };
    }
    for (const item of turn.items ?? []) {
      if (item.kind === 'message' && item.message) {
        const message = shownMessage(item.message);
        if (message) t = addMessage(t, message);
      } else if (item.kind === 'notice' && item.notice) {
        const key = `notice:${item.id}`;
        t = upsert(t, key, () => ({ kind: 'notice', key, notice: item.notice! }));
      } else if (item.kind === 'event' && item.event) {
        t = applyEvent(t, item.event);
      }
    }
    for (const run of turn.runs ?? []) t = setRunStatus(t, run.id, run.status, 0, run.agentId);
  }
  return t;
}


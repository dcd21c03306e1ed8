// What the page remembers in the browser, under the product's keys.
import type { CaptureLevel, ToolPermissionMode } from './api/chat';
import type { ShownMessage } from './conversation/timeline';

export const ACTIVE_CONVERSATION_KEY = 'activeConversationId';
export const CHAT_FONT_SIZE_KEY = 'velmar-chat-font-size';
export const TOOL_PERMISSION_MODE_KEY = 'velmar-tool-permission-mode';
export const CONVERSATION_CONTEXT_USAGE_PREFIX = 'velmar-context-usage:';
export const AGENT_CONTEXT_USAGE_PREFIX = 'velmar-agent-context-usage:';
// Session storage: "1" while the diagnostics view asked for the next run to be captured in detail.
export const CAPTURE_NEXT_DETAIL_KEY = 'velmar.observability.capture-next-detail';
export const CAPTURE_CHANGED_EVENT = 'velmar:observation-capture-changed';
export const FIRST_TEAM_DEFERRED_KEY = 'velmar-first-team-creation-deferred';
export const COLLAPSED_PROJECTS_KEY = 'velmar.companyCommunication.collapsedProjects';
export const QUEUED_INPUTS_PREFIX = 'velmar-queued-inputs:';

export const CHAT_FONT_SIZE_VAR = '--chat-font-size';
const MIN_FONT_SIZE = 13;
const MAX_FONT_SIZE = 20;
const DEFAULT_FONT_SIZE = 16;

export type Store = Pick<Storage, 'getItem' | 'setItem' | 'removeItem'>;

// Storage that the browser refuses (private modes, a full quota) must not break the page.
export function read(store: Store, key: string): string | null {
  try {
    return store.getItem(key);
  } catch {
    return null;
  }
}

export function write(store: Store, key: string, value: string): void {
  try {
    store.setItem(key, value);
  } catch {
    // Remembering is a convenience; the page works without it.
  }
}

// The chat font size in pixels: the stored number kept within 13 to 20, 16 when nothing valid is stored.
export function chatFontSize(store: Store): number {
  const stored = read(store, CHAT_FONT_SIZE_KEY)?.trim() ?? '';
  const size = stored === '' ? NaN : Number(stored);
  if (!Number.isFinite(size)) return DEFAULT_FONT_SIZE;
  return Math.min(MAX_FONT_SIZE, Math.max(MIN_FONT_SIZE, Math.round(size)));
}

// Keeps a chosen chat font size (within 13 to 20) and applies it to the page.
export function rememberChatFontSize(store: Store, size: number, root: { style: { setProperty(name: string, value: string): void } }): number {
  write(store, CHAT_FONT_SIZE_KEY, String(size));
  const kept = chatFontSize(store);
  root.style.setProperty(CHAT_FONT_SIZE_VAR, `${kept}px`);
  return kept;
}

// "default" only when exactly that is stored; anything else, nothing included, is full access.
export function toolPermissionMode(store: Store): ToolPermissionMode {
  return read(store, TOOL_PERMISSION_MODE_KEY) === 'default' ? 'default' : 'full_access';
}

export function rememberToolPermissionMode(store: Store, mode: ToolPermissionMode): void {
  write(store, TOOL_PERMISSION_MODE_KEY, mode);
}

export function activeConversationId(store: Store): string {
  return read(store, ACTIVE_CONVERSATION_KEY) ?? '';
}

export function rememberActiveConversation(store: Store, id: string): void {
  write(store, ACTIVE_CONVERSATION_KEY, id);
}

export interface ContextUsage {
  tokensLeftPercent: number;
  tokensLeft: number;
  contextWindow: number;
}

function contextUsageKey(conversationId: string, agentId?: string): string {
  return agentId
    ? `${AGENT_CONTEXT_USAGE_PREFIX}${conversationId}:${agentId}`
    : `${CONVERSATION_CONTEXT_USAGE_PREFIX}${conversationId}`;
}

export function storedContextUsage(store: Store, conversationId: string, agentId?: string): ContextUsage | null {
  const text = read(store, contextUsageKey(conversationId, agentId));
  if (!text) return null;
  try {
    const value = JSON.parse(text) as Partial<ContextUsage>;
    if (typeof value.tokensLeftPercent !== 'number') return null;
    return {
      tokensLeftPercent: value.tokensLeftPercent,
      tokensLeft: Number(value.tokensLeft) || 0,
      contextWindow: Number(value.contextWindow) || 0,
    };
  } catch {
    return null;
  }
}

// The figures are kept for the conversation and for the agent they belong to.
export function rememberContextUsage(store: Store, conversationId: string, agentId: string, usage: ContextUsage): void {
  const text = JSON.stringify(usage);
  write(store, contextUsageKey(conversationId), text);
  if (agentId) write(store, contextUsageKey(conversationId, agentId), text);
}

// The capture level of the next message or command: "detail" while the diagnostics view asks for it.
export function nextCaptureLevel(session: Store): CaptureLevel {
  return read(session, CAPTURE_NEXT_DETAIL_KEY) === '1' ? 'detail' : 'summary';
}

// A message or command went out with the level nextCaptureLevel gave: a request for detail is used
// up, and the window hears of the change.
export function captureSent(session: Store, level: CaptureLevel, target: Pick<EventTarget, 'dispatchEvent'> | null): void {
  if (level !== 'detail') return;
  try {
    session.removeItem(CAPTURE_NEXT_DETAIL_KEY);
  } catch {
    // Left in place, the next message asks for detail again, which is harmless.
  }
  target?.dispatchEvent(new Event(CAPTURE_CHANGED_EVENT));
}

export function firstTeamDeferred(store: Store): boolean {
  return read(store, FIRST_TEAM_DEFERRED_KEY) === 'true';
}

export function deferFirstTeam(store: Store): void {
  write(store, FIRST_TEAM_DEFERRED_KEY, 'true');
}

// The project groups the chairman folded away, by their workspace folder; anything unreadable is none.
export function collapsedProjects(store: Store): string[] {
  try {
    const value: unknown = JSON.parse(read(store, COLLAPSED_PROJECTS_KEY) ?? '[]');
    return Array.isArray(value) ? value.filter((v): v is string => typeof v === 'string') : [];
  } catch {
    return [];
  }
}

export function rememberCollapsedProjects(store: Store, projects: string[]): void {
  write(store, COLLAPSED_PROJECTS_KEY, JSON.stringify(projects));
}

// Steering input that waits in an agent's inbox is nowhere in the conversation's turn pages until
// the agent takes it in; the page keeps it per conversation so that a reload still shows it.
export function queuedInputs(store: Store, conversationId: string): ShownMessage[] {
  try {
    const value: unknown = JSON.parse(read(store, QUEUED_INPUTS_PREFIX + conversationId) ?? '[]');
    return Array.isArray(value) ? value.filter((m): m is ShownMessage => typeof m?.id === 'string' && typeof m?.content === 'string') : [];
  } catch {
    return [];
  }
}

export function rememberQueuedInput(store: Store, conversationId: string, message: ShownMessage): void {
  const kept = queuedInputs(store, conversationId).filter((m) => m.id !== message.id);
  write(store, QUEUED_INPUTS_PREFIX + conversationId, JSON.stringify([...kept, message]));
}

// Those of ids that the agent took in are no longer waiting.
export function forgetQueuedInputs(store: Store, conversationId: string, ids: string[]): void {
  const before = queuedInputs(store, conversationId);
  const kept = before.filter((m) => !ids.includes(m.id));
  if (kept.length === before.length) return;
  if (kept.length > 0) write(store, QUEUED_INPUTS_PREFIX + conversationId, JSON.stringify(kept));
  else {
    try {
      store.removeItem(QUEUED_INPUTS_PREFIX + conversationId);
    } catch {
      // Left in place, the next reload shows the input as taken in, which is what it is.
    }
  }
}

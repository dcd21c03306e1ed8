// How often the management sections ask again while something waits on the chairman's phone or
// browser, and what they tell the chairman when it ends.
import type { ChannelConnection, NodeBinding } from '../api/channels';
import type { CodexLogin } from '../api/modelCatalog';

export const CODEX_LOGIN_POLL_MS = 1000;
export const WEIXIN_LOGIN_POLL_MS = 2500;
const DEFAULT_BINDING_POLL_S = 3;
const MIN_BINDING_POLL_S = 1;

export const CODEX_LOGIN_DONE = 'ChatGPT 登录完成，模型配置会自动保存。';
export const CODEX_LOGIN_NOT_DONE = 'ChatGPT 登录没有完成，请重试。';

// The Weixin login is asked after only while a QR code waits to be scanned.
export const weixinLoginPending = (c: ChannelConnection | undefined) => c?.status === 'pending' && (c.qrPayload ?? '') !== '';

// The binding's own interval in seconds, 3 when it names none, and never more often than once a second.
export function bindingPollMs(binding: Pick<NodeBinding, 'pollInterval'>): number {
  const seconds = binding.pollInterval && Number.isFinite(binding.pollInterval) ? binding.pollInterval : DEFAULT_BINDING_POLL_S;
  return Math.max(MIN_BINDING_POLL_S, seconds) * 1000;
}

// What a settled sign-in tells the chairman; null while it is still pending.
export function codexLoginOutcome(login: CodexLogin): { ok: boolean; text: string } | null {
  if (login.state === 'completed') return { ok: true, text: CODEX_LOGIN_DONE };
  if (login.state === 'failed') return { ok: false, text: login.error?.trim() || CODEX_LOGIN_NOT_DONE };
  return null;
}

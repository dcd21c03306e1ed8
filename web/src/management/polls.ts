// How often the management sections ask again while something waits on the chairman's phone or
// browser, and what they tell the chairman when it ends.
import type { ChannelConnection, ChannelSettingsState, NodeBinding } from '../api/channels';
import type { CodexLogin } from '../api/modelCatalog';

export const CODEX_LOGIN_POLL_MS = 1000;
export const WEIXIN_LOGIN_POLL_MS = 2500;
export const WEIXIN_OWNER_POLL_MS = 3000;
const DEFAULT_BINDING_POLL_S = 3;
const MIN_BINDING_POLL_S = 1;

export const CODEX_LOGIN_DONE = 'ChatGPT 登录完成，模型配置会自动保存。';
export const CODEX_LOGIN_NOT_DONE = 'ChatGPT 登录没有完成，请重试。';

// The Weixin login is asked after only while a QR code waits to be scanned.
export const weixinLoginPending = (c: ChannelConnection | undefined) => c?.status === 'pending' && (c.qrPayload ?? '') !== '';

// Who owns the connected Weixin bot, or who waits for the chairman to confirm them, as the section
// shows it; polled while nobody owns it, so that a first message shows up without a reload.
export interface WeixinOwnerView {
  owner: string;
  waiting: string;
  text: string;
  pollMs: number | null;
}

export function weixinOwnerView(s: ChannelSettingsState | undefined): WeixinOwnerView {
  const owner = s?.ownerUserId?.trim() ?? '';
  const waiting = owner ? '' : (s?.waitingSenderId?.trim() ?? '');
  const text = owner
    ? `董事长的微信：${owner}`
    : waiting
      ? `等待确认：微信用户 ${waiting} 给机器人发了消息。确认是你本人后，才会处理这个微信号的消息。`
      : '尚未确认董事长的微信：用你的微信给机器人发一条消息，或在下方填写你的微信用户 ID。';
  return { owner, waiting, text, pollMs: s && !owner ? WEIXIN_OWNER_POLL_MS : null };
}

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

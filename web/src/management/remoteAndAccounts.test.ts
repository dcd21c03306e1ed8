import { describe, expect, it } from 'vitest';
import type { ChannelConnection, ChannelSettingsState } from '../api/channels';
import type { CodexLogin } from '../api/modelCatalog';
import type { ModelSettings } from '../api/settings';
import type { WebSearchSettings } from '../api/webSearch';
import { codexSave } from './modelForm';
import {
  bindingPollMs,
  CODEX_LOGIN_DONE,
  CODEX_LOGIN_NOT_DONE,
  codexLoginOutcome,
  WEIXIN_OWNER_POLL_MS,
  weixinLoginPending,
  weixinOwnerView,
} from './polls';
import { webSearchSave } from './WebSearchSettings';

const model = (defaultModel: string, providers: ModelSettings['providers'] = []) =>
  ({ providerName: '', baseUrl: '', model: '', defaultModel, defaultReasoningEffort: 'high', apiKeyConfigured: false, providers }) as ModelSettings;

describe('polls', () => {
  it.each<[string, number | undefined, number]>([
    ['the binding interval', 5, 5000],
    ['no interval', undefined, 3000],
    ['zero', 0, 3000],
    ['under a second', 0.2, 1000],
    ['negative', -4, 1000],
    ['exactly one second', 1, 1000],
  ])('binding poll: %s', (_, pollInterval, ms) => expect(bindingPollMs({ pollInterval })).toBe(ms));

  it.each<[string, Partial<ChannelConnection> | undefined, boolean]>([
    ['pending with a QR payload', { status: 'pending', qrPayload: 'q-1' }, true],
    ['pending without one', { status: 'pending', qrPayload: '' }, false],
    ['connected', { status: 'connected', qrPayload: 'q-1' }, false],
    ['not loaded', undefined, false],
  ])('weixin login polled while %s', (_, channel, polled) =>
    expect(weixinLoginPending(channel as ChannelConnection | undefined)).toBe(polled));

  const defaults = { defaultWorkspacePath: '/w', defaultConversationId: '', defaultAgentId: '' };
  it.each<[string, Partial<ChannelSettingsState> | undefined, Partial<ReturnType<typeof weixinOwnerView>>]>([
    ['a sender waiting', { waitingSenderId: 'u7', ownerUserId: '' },
      { owner: '', waiting: 'u7', text: '等待确认：微信用户 u7 给机器人发了消息。确认是你本人后，才会处理这个微信号的消息。', pollMs: WEIXIN_OWNER_POLL_MS }],
    ['nobody yet', { waitingSenderId: '', ownerUserId: '' },
      { owner: '', waiting: '', text: '尚未确认董事长的微信：用你的微信给机器人发一条消息，或在下方填写你的微信用户 ID。', pollMs: WEIXIN_OWNER_POLL_MS }],
    ['an owner, with a stale waiting sender', { waitingSenderId: 'u7', ownerUserId: 'u1' },
      { owner: 'u1', waiting: '', text: '董事长的微信：u1', pollMs: null }],
    ['not loaded', undefined, { owner: '', waiting: '', pollMs: null }],
  ])('weixin owner: %s', (_, state, view) =>
    expect(weixinOwnerView(state && { ...defaults, ...state })).toMatchObject(view));

  it.each<[string, Partial<CodexLogin>, ReturnType<typeof codexLoginOutcome>]>([
    ['pending', { state: 'pending' }, null],
    ['completed', { state: 'completed' }, { ok: true, text: CODEX_LOGIN_DONE }],
    ['failed with its error', { state: 'failed', error: 'ChatGPT 设备码登录失败，请重试。' }, { ok: false, text: 'ChatGPT 设备码登录失败，请重试。' }],
    ['failed without one', { state: 'failed', error: ' ' }, { ok: false, text: CODEX_LOGIN_NOT_DONE }],
  ])('sign-in %s', (_, login, outcome) => expect(codexLoginOutcome(login as CodexLogin)).toEqual(outcome));
});

describe('saves', () => {
  it('brings the account models in and keeps the default model', () => {
    expect(codexSave([' gpt-5.5 ', '', 'gpt-5.4-mini'], model('p/m'))).toEqual({
      provider_name: 'openai-codex', previous_provider_name: '', base_url: '', api_key: '', model: 'gpt-5.5',
      default_model: 'p/m', default_reasoning_effort: 'high', models: ['gpt-5.5', 'gpt-5.4-mini'],
    });
  });

  it('makes the account the default when there is none and keeps a chosen model still offered', () => {
    const stored = [{ name: 'openai-codex', baseUrl: '', models: ['gone', 'gpt-5.4-mini'], apiKeyConfigured: false, enabled: true }];
    expect(codexSave(['gpt-5.5', 'gpt-5.4-mini'], model('', stored))).toMatchObject({ model: 'gpt-5.4-mini', default_model: 'openai-codex/gpt-5.4-mini' });
    expect(codexSave([], model(''))).toMatchObject({ model: '', default_model: '', models: [] });
  });

  const search: WebSearchSettings = {
    provider: 'tavily', maxResults: 5, providers: { tavily: { apiKeyConfigured: true, searchDepth: 'advanced' }, brave: { apiKeyConfigured: false } },
  };
  it.each<[string, Parameters<typeof webSearchSave>[1], unknown]>([
    ['a service change keeps the depth and sends no key', { provider: 'brave' },
      { provider: 'brave', maxResults: 5, providers: { tavily: { apiKey: '', searchDepth: 'advanced' }, brave: { apiKey: '' } } }],
    ['a typed key goes to its service only', { keys: { brave: 'bk' } },
      { provider: 'tavily', maxResults: 5, providers: { tavily: { apiKey: '', searchDepth: 'advanced' }, brave: { apiKey: 'bk' } } }],
    ['a depth and a count', { searchDepth: 'basic', maxResults: 8 },
      { provider: 'tavily', maxResults: 8, providers: { tavily: { apiKey: '', searchDepth: 'basic' }, brave: { apiKey: '' } } }],
  ])('web search: %s', (_, change, body) => expect(webSearchSave(search, change)).toEqual(body));
});

// The calls of the model choices, the ChatGPT account, voice devices, web search, remote office and
// the desktop pet go to their method and path with their body.
import { afterEach, describe, expect, it, vi } from 'vitest';
import { channelsApi, desktopPetApi } from './channels';
import { modelCatalogApi } from './modelCatalog';
import { voiceApi } from './voice';
import { webSearchApi } from './webSearch';

afterEach(() => vi.unstubAllGlobals());

const search = { provider: 'brave' as const, maxResults: 3, providers: { tavily: { apiKey: '', searchDepth: 'basic' }, brave: { apiKey: 'k' } } };

describe('management calls', () => {
  it.each<[string, () => Promise<unknown>, string, string, unknown]>([
    ['model choices', () => modelCatalogApi.options(), 'GET', '/api/settings/models', undefined],
    ['offered models', () => modelCatalogApi.fetchOffered({ provider_name: 'p', base_url: 'http://h/v1', api_key: '' }), 'POST',
      '/api/settings/models/fetch', { provider_name: 'p', base_url: 'http://h/v1', api_key: '' }],
    ['account status', () => modelCatalogApi.codexStatus(), 'GET', '/api/settings/openai-codex/status', undefined],
    ['sign-in', () => modelCatalogApi.codexLogin('device_code'), 'POST', '/api/settings/openai-codex/login', { method: 'device_code' }],
    ['sign-in state', () => modelCatalogApi.codexLoginState('a b'), 'GET', '/api/settings/openai-codex/login/a%20b', undefined],
    ['sign-out', () => modelCatalogApi.codexLogout(), 'POST', '/api/settings/openai-codex/logout', {}],
    ['account models', () => modelCatalogApi.codexModels(), 'GET', '/api/settings/openai-codex/models', undefined],
    ['recognition', () => voiceApi.transcription(), 'GET', '/api/settings/transcription', undefined],
    ['recognition save', () => voiceApi.saveTranscription({ api_key: 'k', workspace_id: 'w', model: '', endpoint: '' }), 'PUT',
      '/api/settings/transcription', { api_key: 'k', workspace_id: 'w', model: '', endpoint: '' }],
    ['devices', () => voiceApi.devices(), 'GET', '/api/audio/devices', undefined],
    ['routing', () => voiceApi.routing(), 'GET', '/api/settings/audio-routing', undefined],
    ['routing save', () => voiceApi.saveRouting({ listenInputDeviceId: 'in', speakOutputDeviceId: '' }), 'PUT', '/api/settings/audio-routing',
      { listen_input_device_id: 'in', speak_output_device_id: '' }],
    ['web search', () => webSearchApi.settings(), 'GET', '/api/settings/web-search', undefined],
    ['web search save', () => webSearchApi.save(search), 'PUT', '/api/settings/web-search', search],
    ['web search test', () => webSearchApi.test('tavily', '', 'basic'), 'POST', '/api/settings/web-search/test', { provider: 'tavily', apiKey: '', searchDepth: 'basic' }],
    ['key reveal', () => webSearchApi.reveal('brave'), 'POST', '/api/settings/web-search/reveal', { provider: 'brave' }],
    ['channels', () => channelsApi.channels(), 'GET', '/api/channels', undefined],
    ['weixin connect', () => channelsApi.connectWeixin(), 'POST', '/api/channels/weixin/connect', { bot_token: '' }],
    ['weixin disconnect', () => channelsApi.disconnectWeixin(), 'POST', '/api/channels/weixin/disconnect', {}],
    ['weixin login poll', () => channelsApi.pollWeixinLogin(), 'POST', '/api/channels/weixin/poll-login', {}],
    ['channel defaults', () => channelsApi.settings(), 'GET', '/api/channels/settings', undefined],
    ['channel defaults save', () => channelsApi.saveSettings({ defaultWorkspacePath: '/w', defaultConversationId: ' c', defaultAgentId: 'a' }), 'PUT',
      '/api/channels/settings', { defaultWorkspacePath: '/w', defaultConversationId: ' c', defaultAgentId: 'a' }],
    ['weixin owner', () => channelsApi.nameWeixinOwner('u7'), 'POST', '/api/channels/weixin/owner', { userId: 'u7' }],
    ['binding', () => channelsApi.binding(), 'GET', '/api/cloud/node-binding', undefined],
    ['binding start', () => channelsApi.startBinding('银河科技'), 'POST', '/api/cloud/node-binding', { companyName: '银河科技' }],
    ['device reconnect', () => channelsApi.reconnectDevice(), 'POST', '/api/cloud/node-binding/device-reconnect', {}],
    ['binding poll', () => channelsApi.pollBinding(), 'POST', '/api/cloud/node-binding/poll', {}],
    ['pet', () => desktopPetApi.open(), 'POST', '/api/desktop-pet/open', {}],
  ])('%s', async (_, call, method, path, body) => {
    const fetchMock = vi.fn(async () => new Response('{"settings":{},"status":{},"login":{},"models":[],"channels":[],"devices":{}}'));
    vi.stubGlobal('fetch', fetchMock);
    await call();
    const [url, init] = fetchMock.mock.calls[0] as unknown as [string, RequestInit];
    expect(url).toBe(path);
    expect(init.method ?? 'GET').toBe(method);
    expect(init.body === undefined ? undefined : JSON.parse(String(init.body))).toEqual(body);
  });
});

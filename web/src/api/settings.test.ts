// Each settings call goes to its method and path with its body, through the request function.
import { afterEach, describe, expect, it, vi } from 'vitest';
import { settingsApi, type CompanySettings, type SaveSpeechSettings } from './settings';

afterEach(() => vi.unstubAllGlobals());

const company = { name: 'A', owner: { name: 'B', locked: true }, assistant: {} } as unknown as CompanySettings;
const modelSave = {
  provider_name: 'p', previous_provider_name: '', base_url: 'http://127.0.0.1:1/v1', api_key: 'k', model: 'm',
  default_model: 'p/m', default_reasoning_effort: '', models: ['m'],
};
const speech: SaveSpeechSettings = {
  api_key: '', workspace_id: '', model: 'x', voice: 'v', language: 'zh', instructions: '', endpoint: '', enabled: true,
  playback_mode: 'queue', voice_input_mode: 'manual', voice_send_mode: 'queue',
};

describe('settings calls', () => {
  it.each<[string, () => Promise<unknown>, string, string, unknown]>([
    ['company', () => settingsApi.company(), 'GET', '/api/settings/company', undefined],
    ['company save', () => settingsApi.saveCompany(company), 'PUT', '/api/settings/company', company],
    ['company name', () => settingsApi.renameCompany('  '), 'PATCH', '/api/settings/company/name', { name: '  ' }],
    ['chairman look', () => settingsApi.setOwnerAppearance('chairman-02'), 'PATCH', '/api/settings/company/owner/appearance', { appearance: 'chairman-02' }],
    ['assistant', () => settingsApi.generateAssistant('/w'), 'POST', '/api/settings/company/assistant/generate', { workspace_path: '/w' }],
    ['model', () => settingsApi.model(), 'GET', '/api/settings/model', undefined],
    ['model save', () => settingsApi.saveModel(modelSave), 'PUT', '/api/settings/model', modelSave],
    ['provider removal', () => settingsApi.deleteProvider('a/b'), 'DELETE', '/api/settings/model/providers/a%2Fb', undefined],
    ['positions', () => settingsApi.positions(), 'GET', '/api/settings/agents', undefined],
    ['positions save', () => settingsApi.savePositions([]), 'PUT', '/api/settings/agents', { items: [] }],
    ['teams', () => settingsApi.teams(), 'GET', '/api/settings/teams', undefined],
    ['teams save', () => settingsApi.saveTeams({ defaultTeamTemplateId: 'dev', items: [] }), 'PUT', '/api/settings/teams', { defaultTeamTemplateId: 'dev', items: [] }],
    ['tools', () => settingsApi.tools(), 'GET', '/api/tools', undefined],
    ['proxy', () => settingsApi.proxy(), 'GET', '/api/settings/proxy', undefined],
    ['proxy save', () => settingsApi.saveProxy('http://h:1', '', ['localhost']), 'PUT', '/api/settings/proxy', { http: 'http://h:1', https: '', no_proxy: ['localhost'] }],
    ['speech', () => settingsApi.speech(), 'GET', '/api/settings/speech', undefined],
    ['speech save', () => settingsApi.saveSpeech(speech), 'PUT', '/api/settings/speech', speech],
  ])('%s', async (_, call, method, path, body) => {
    const fetchMock = vi.fn(async () => new Response('{"settings":{}}'));
    vi.stubGlobal('fetch', fetchMock);
    await call();
    const [url, init] = fetchMock.mock.calls[0] as unknown as [string, RequestInit];
    expect(url).toBe(path);
    expect(init.method ?? 'GET').toBe(method);
    expect(init.body === undefined ? undefined : JSON.parse(String(init.body))).toEqual(body);
  });
});

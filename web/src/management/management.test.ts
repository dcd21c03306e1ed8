import { describe, expect, it } from 'vitest';
import type { ModelSettings, Position } from '../api/settings';
import type { Conversation } from '../api/types';
import { decisionLabel } from '../approvals/decision';
import { headcount } from './CompanyInfoSection';
import { emptyMcpForm, mcpFormOf, mcpSave } from './mcpForm';
import { BASE_URL_INVALID, emptyProviderForm, PROVIDER_NAME_MISSING, providerFormProblem, providerSave } from './modelForm';
import { SECTIONS } from './sections';
import { listFromText } from './textList';
import { toolboxHolds, withToolToggled } from './toolbox';

const model = (defaultModel: string, providers: ModelSettings['providers'] = []) =>
  ({ providerName: '', baseUrl: '', model: '', defaultModel, defaultReasoningEffort: 'medium', apiKeyConfigured: false, providers }) as ModelSettings;

describe('sections', () => {
  it('keeps the fixed order with labels and descriptions', () => {
    expect(SECTIONS.map((s) => s.key)).toEqual([
      'companyInfo', 'longMemory', 'appearance', 'model', 'speech', 'agents', 'teams', 'plugins', 'skillMarket', 'proxy', 'channels', 'mcp', 'observability',
    ]);
    expect(SECTIONS[0]).toEqual({ key: 'companyInfo', label: '公司信息', description: '名称、人数和办公室路径' });
    expect(SECTIONS.at(-1)).toEqual({ key: 'observability', label: '运行诊断', description: '执行链路、用量和性能' });
  });
});

describe('mcp save', () => {
  const stored = {
    name: 'fs', type: 'stdio', command: 'node', url: '', args: ['server.js', '--root', '/tmp'], env: [{ name: 'TOKEN', value: 's3cret' }],
    passEnv: ['HOME', 'LANG'], bearerTokenEnv: '', headers: null, envHeaders: null, cwd: '/w', enabled: true, permissionMode: 'none',
  };

  it('gives back what was stored', () => {
    expect(mcpSave([mcpFormOf(stored)])).toEqual([{ ...stored, headers: [], envHeaders: [] }]);
  });

  it('keeps only the fields of the chosen transport and drops unnamed entries and items', () => {
    const form = { ...mcpFormOf(stored), transport: 'http' as const, url: ' http://127.0.0.1:9/mcp ', noApproval: false,
      headers: [{ name: ' Authorization ', value: 'Bearer x' }, { name: ' ', value: 'lost' }], envHeaders: [{ name: 'X-Key', value: ' KEY ' }] };
    expect(mcpSave([form, emptyMcpForm()])).toEqual([{
      name: 'fs', type: 'http', command: '', url: 'http://127.0.0.1:9/mcp', args: [], env: [], passEnv: [], bearerTokenEnv: '',
      headers: [{ name: 'Authorization', value: 'Bearer x' }], envHeaders: [{ name: 'X-Key', value: 'KEY' }], cwd: '', enabled: true,
      permissionMode: 'ask',
    }]);
  });

  it('reads a command as a program and a URL by its type', () => {
    expect(mcpFormOf({ ...stored, type: 'SSE' }).transport).toBe('stdio');
    expect(mcpFormOf({ ...stored, command: ' ', type: 'EventSource' }).transport).toBe('sse');
    expect(mcpFormOf({ ...stored, command: '', type: 'streamable_http' }).transport).toBe('http');
  });

  it('keeps the address of a server whose type names no address transport', () => {
    for (const type of ['', 'stdio', 'websocket']) {
      const addressOnly = { ...stored, command: '', url: 'http://127.0.0.1:9/mcp', type };
      expect(mcpSave([mcpFormOf(addressOnly)])[0].url).toBe('http://127.0.0.1:9/mcp');
    }
  });
});

describe('provider save', () => {
  it('names the new provider the default and sends the key once', () => {
    const form = { ...emptyProviderForm(true), name: ' p ', baseUrl: ' http://127.0.0.1:9/v1 ', apiKey: 'sk-1', model: ' m ' };
    expect(providerSave(form, model(''))).toEqual({
      provider_name: 'p', previous_provider_name: '', base_url: 'http://127.0.0.1:9/v1', api_key: 'sk-1', model: 'm',
      default_model: 'p/m', default_reasoning_effort: 'medium', models: ['m'],
    });
  });

  it('keeps the current default when not asked and keeps the stored models of an edited provider', () => {
    const stored = [{ name: 'p', baseUrl: '', models: ['a', 'b'], apiKeyConfigured: true, enabled: true }];
    const form = { ...emptyProviderForm(true), name: 'p2', previousName: 'p', model: 'c', makeDefault: false };
    expect(providerSave(form, model('p/a', stored))).toMatchObject({ previous_provider_name: 'p', api_key: '', default_model: 'p/a', models: ['a', 'b', 'c'] });
  });

  it('leaves the default where it is when a second provider is added', () => {
    const stored = [{ name: 'p', baseUrl: 'http://127.0.0.1:9/v1', models: ['a'], apiKeyConfigured: true, enabled: true }];
    expect(emptyProviderForm(true).makeDefault).toBe(true);
    const form = { ...emptyProviderForm(false), name: 'q', baseUrl: 'https://q.example/v1', model: 'b' };
    expect(providerSave(form, model('p/a', stored)).default_model).toBe('p/a');
  });

  it.each<[string, string, string, string]>([
    ['a name and an http address', 'p', 'http://127.0.0.1:9/v1', ''],
    ['an https address', 'p', ' https://api.example.com/v1 ', ''],
    ['an empty form', '', '', PROVIDER_NAME_MISSING],
    ['a name of white space', '  ', 'http://127.0.0.1:9/v1', PROVIDER_NAME_MISSING],
    ['no address', 'p', '', BASE_URL_INVALID],
    ['an address without a scheme', 'p', '127.0.0.1:9/v1', BASE_URL_INVALID],
    ['another scheme', 'p', 'ftp://127.0.0.1/v1', BASE_URL_INVALID],
    ['a scheme without a host', 'p', 'http://', BASE_URL_INVALID],
  ])('asks for a name and an http(s) address first: %s', (_, name, baseUrl, expected) => {
    expect(providerFormProblem({ ...emptyProviderForm(false), name, baseUrl })).toBe(expected);
  });
});

describe('small rules', () => {
  it.each<[string, Record<string, string[] | null>, string, boolean, Record<string, string[] | null>]>([
    ['an added tool taken away', { tools: ['read'] }, 'read', false, { tools: [], disabledTools: [] }],
    ['a tool added', { tools: null }, 'read', true, { tools: ['read'], disabledTools: [] }],
    ['a group tool withheld', { toolGroups: ['code'], tools: null }, 'read', false, { toolGroups: ['code'], tools: [], disabledTools: ['read'] }],
    ['a withheld group tool given back', { toolGroups: ['code'], disabledTools: ['read'] }, 'read', true, { toolGroups: ['code'], tools: [], disabledTools: [] }],
    ['every tool but one', { tools: ['*'] }, 'read', false, { tools: ['*'], disabledTools: ['read'] }],
  ])('toggles %s', (_, box, tool, holds, expected) => {
    const position = { id: 'x', toolbox: box } as unknown as Position;
    const next = withToolToggled(position, { name: tool, groupId: 'code' });
    expect(next.toolbox).toEqual(expected);
    expect(toolboxHolds(next.toolbox, { name: tool, groupId: 'code' })).toBe(holds);
  });

  it('reads typed lists', () => {
    expect(listFromText(' localhost, 127.0.0.1\n,*.lan ')).toEqual(['localhost', '127.0.0.1', '*.lan']);
  });

  it('counts every employee once', () => {
    const conversations = [
      { participants: [{ employeeId: 'e1' }, { employeeId: 'e2' }] },
      { participants: [{ employeeId: 'e1' }, { id: 'chairman' }] },
    ] as unknown as Conversation[];
    expect(headcount(conversations)).toBe(2);
  });

  it.each([
    [{ status: 'approved', grantedScope: 'once' }, '已批准（仅本次）'],
    [{ status: 'approved', grantedScope: 'run' }, '已批准（当前 Run）'],
    [{ status: 'rejected', reason: '用户拒绝' }, '已拒绝：用户拒绝'],
    [{ status: 'cancelled' }, '已取消'],
  ])('labels the decision %j', (record, label) => expect(decisionLabel(record)).toBe(label));
});

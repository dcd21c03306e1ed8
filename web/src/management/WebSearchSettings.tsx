// The web search the agents use: which service, how many results, each service's key and (for
// Tavily) search depth; a probe search with the typed or stored key, and the stored key shown on
// request to this machine's own page.
import { useQuery, useQueryClient } from '@tanstack/react-query';
import { useState } from 'react';
import { webSearchApi, type SaveWebSearchSettings, type WebSearchProvider, type WebSearchSettings } from '../api/webSearch';
import { ErrorText } from '../ui/ErrorText';
import { SavedField } from '../ui/SavedField';
import { useAction } from '../ui/useAction';
import { useMergedSave } from '../ui/useMergedSave';

const webSearchKey = ['settings', 'web-search'] as const;
const PROVIDERS: { key: WebSearchProvider; label: string }[] = [
  { key: 'tavily', label: 'Tavily' },
  { key: 'brave', label: 'Brave Search' },
];

// A save of the stored values with the changes asked for. Tavily's depth is always sent, as a save
// without it would reset it; keys only when typed.
export function webSearchSave(
  s: WebSearchSettings,
  change: { provider?: WebSearchProvider; maxResults?: number; searchDepth?: string; keys?: Partial<Record<WebSearchProvider, string>> },
): SaveWebSearchSettings {
  return {
    provider: change.provider ?? s.provider,
    maxResults: change.maxResults ?? s.maxResults,
    providers: {
      tavily: { apiKey: change.keys?.tavily ?? '', searchDepth: change.searchDepth ?? s.providers.tavily.searchDepth },
      brave: { apiKey: change.keys?.brave ?? '' },
    },
  };
}

export function WebSearchSettingsForm() {
  const queryClient = useQueryClient();
  const query = useQuery({ queryKey: webSearchKey, queryFn: ({ signal }) => webSearchApi.settings(signal) });
  const stored = query.data;
  const [keys, setKeys] = useState<Record<WebSearchProvider, string>>({ tavily: '', brave: '' });
  const [revealed, setRevealed] = useState<{ provider: WebSearchProvider; key: string } | null>(null);
  const [tested, setTested] = useState('');
  const action = useAction();
  const { save: merged, current } = useMergedSave<WebSearchSettings, Partial<Record<WebSearchProvider, string>>>(
    stored,
    (next, typed) => action.run(() => webSearchApi.save(webSearchSave(next, { keys: typed }))),
    (saved) => queryClient.setQueryData(webSearchKey, saved),
  );
  if (!stored || !current) return <ErrorText text={query.error?.message ?? ''} />;
  const provider = current.provider;

  const save = (change: { provider?: WebSearchProvider; maxResults?: number; searchDepth?: string }, typed?: Partial<Record<WebSearchProvider, string>>) => {
    setTested('');
    return merged(
      (current) => ({
        ...current,
        provider: change.provider ?? current.provider,
        maxResults: change.maxResults ?? current.maxResults,
        providers: { ...current.providers, tavily: { ...current.providers.tavily, searchDepth: change.searchDepth ?? current.providers.tavily.searchDepth } },
      }),
      typed,
    );
  };
  const saveKey = (p: WebSearchProvider) => {
    const key = keys[p];
    if (!key) return;
    setKeys((k) => ({ ...k, [p]: '' }));
    if (revealed?.provider === p) setRevealed(null);
    void save({}, { [p]: key });
  };
  const test = async () => {
    setTested('');
    const got = await action.run(() => webSearchApi.test(provider, keys[provider], provider === 'tavily' ? stored.providers.tavily.searchDepth : ''));
    if (got) setTested(`搜索服务可用，找到 ${got.resultCount} 条结果`);
  };
  const reveal = async (p: WebSearchProvider) => {
    const key = await action.run(() => webSearchApi.reveal(p));
    if (key !== undefined) setRevealed({ provider: p, key });
  };

  return (
    <fieldset className="settings-group" aria-label="联网搜索">
      <legend>联网搜索</legend>
      <label>
        搜索服务
        <select aria-label="搜索服务" value={provider} onChange={(e) => void save({ provider: e.target.value as WebSearchProvider })}>
          {PROVIDERS.map((p) => (
            <option key={p.key} value={p.key}>
              {p.label}
            </option>
          ))}
        </select>
      </label>
      <SavedField
        label="每次搜索的结果数"
        name="webSearchMaxResults"
        type="number"
        stored={String(stored.maxResults)}
        onSave={(value) => void save({ maxResults: Math.trunc(Number(value)) || 0 })}
      />
      {PROVIDERS.map((p) => {
        const configured = stored.providers[p.key].apiKeyConfigured;
        return (
          <div className="search-provider" key={p.key} data-search-provider={p.key}>
            <label>
              {p.label} API 密钥
              <input
                name={`${p.key}ApiKey`}
                type="password"
                autoComplete="off"
                value={keys[p.key]}
                placeholder={configured ? '已配置，留空保持不变' : ''}
                onChange={(e) => setKeys({ ...keys, [p.key]: e.target.value })}
                // Moving on to the probe tests the typed key without storing it.
                onBlur={(e) => (e.relatedTarget as HTMLElement | null)?.dataset.action !== 'test-search' && saveKey(p.key)}
                onKeyDown={(e) => e.key === 'Enter' && saveKey(p.key)}
              />
            </label>
            <span className="key-state">{configured ? '密钥已配置' : '未配置密钥'}</span>
            {configured && (
              <button type="button" className="secondary" disabled={action.busy} onClick={() => void reveal(p.key)}>
                查看密钥
              </button>
            )}
            {revealed?.provider === p.key && <code data-testid="revealed-key">{revealed.key}</code>}
          </div>
        );
      })}
      <label>
        Tavily 搜索深度
        <select
          aria-label="Tavily 搜索深度"
          value={current.providers.tavily.searchDepth}
          onChange={(e) => void save({ searchDepth: e.target.value })}
        >
          <option value="basic">basic</option>
          <option value="advanced">advanced</option>
        </select>
      </label>
      <button type="button" className="secondary" data-action="test-search" disabled={action.busy} onClick={() => void test()}>
        测试搜索
      </button>
      {tested && <div className="notice-text" role="status">{tested}</div>}
      <ErrorText text={action.error} />
    </fieldset>
  );
}

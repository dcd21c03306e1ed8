// The company's network exit: HTTP and HTTPS proxies and the hosts reached without them, and the
// web search service.
import { useQueryClient } from '@tanstack/react-query';
import { useEffect, useState } from 'react';
import { useProxySettings } from '../api/queries';
import { queryKeys } from '../api/queryKeys';
import { settingsApi, type ProxySettings } from '../api/settings';
import { ErrorText } from '../ui/ErrorText';
import { saveChain } from '../ui/saveChain';
import { useAction } from '../ui/useAction';
import { listFromText } from './textList';
import { WebSearchSettingsForm } from './WebSearchSettings';

interface ProxyForm {
  http: string;
  https: string;
  noProxy: string;
}

const formOf = (s: ProxySettings): ProxyForm => ({ http: s.http, https: s.https, noProxy: (s.noProxy ?? []).join(', ') });

export function ProxySection() {
  const queryClient = useQueryClient();
  const query = useProxySettings();
  const stored = query.data ? formOf(query.data) : null;
  const [form, setForm] = useState<ProxyForm | null>(null);
  const action = useAction();
  // Each field left sends all three: in order, or an earlier set could land last.
  const [chain] = useState(saveChain);
  // The fields start from the answer read on opening (not an older one in the cache) and then keep
  // what is typed.
  const loaded = query.data !== undefined && query.isFetchedAfterMount;
  useEffect(() => {
    if (loaded) setForm((f) => f ?? formOf(query.data));
  }, [loaded, query.data]);

  if (!form || !stored) return <ErrorText text={query.error?.message ?? ''} />;
  const save = () => {
    const asked = form;
    return chain(async () => {
      // Compared when its turn comes with what is stored by then, the saves before it included.
      const latest = queryClient.getQueryData<ProxySettings>(queryKeys.proxy);
      const now = latest ? formOf(latest) : stored;
      if (asked.http === now.http && asked.https === now.https && asked.noProxy === now.noProxy) return;
      const saved = await action.run(() => settingsApi.saveProxy(asked.http, asked.https, listFromText(asked.noProxy)));
      // The fields keep what was typed meanwhile; only the stored values move on.
      if (saved) queryClient.setQueryData(queryKeys.proxy, saved);
    });
  };
  const field = (key: keyof ProxyForm) => ({
    name: key,
    value: form[key],
    onChange: (e: { target: { value: string } }) => setForm({ ...form, [key]: e.target.value }),
    onBlur: () => void save(),
  });
  return (
    <div className="settings-form">
      <label>
        HTTP 代理 <input {...field('http')} placeholder="http://127.0.0.1:7890" />
      </label>
      <label>
        HTTPS 代理 <input {...field('https')} />
      </label>
      <label>
        不走代理 <input {...field('noProxy')} placeholder="localhost, 127.0.0.1" />
      </label>
      <ErrorText text={action.error} />
      <WebSearchSettingsForm />
    </div>
  );
}

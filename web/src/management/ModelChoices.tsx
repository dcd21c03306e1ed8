// The models the company can pick from (those the settings name), and the models a provider being
// configured offers, fetched before anything is saved; picking one fills the form's model.
import { useQuery } from '@tanstack/react-query';
import { useState } from 'react';
import { modelCatalogApi, type ModelOption } from '../api/modelCatalog';
import { modelCatalogKeys } from './modelCatalogKeys';
import { ErrorText } from '../ui/ErrorText';
import { useAction } from '../ui/useAction';
import type { ProviderForm } from './modelForm';

export function ConfiguredModels() {
  const query = useQuery({ queryKey: modelCatalogKeys.options, queryFn: ({ signal }) => modelCatalogApi.options(signal) });
  const options = query.data ?? [];
  return (
    <div className="setting-row">
      可选模型
      <ul className="model-options" aria-label="可选模型">
        {options.map((o) => (
          <li key={o.id} data-model={o.id}>
            {o.id}
          </li>
        ))}
      </ul>
      {options.length === 0 && !query.isPending && <span className="muted">还没有配置模型</span>}
    </div>
  );
}

export function OfferedModels({ form, onPick }: { form: ProviderForm; onPick: (modelId: string) => void }) {
  const [offered, setOffered] = useState<ModelOption[] | null>(null);
  const action = useAction();
  const fetchOffered = async () => {
    // A blank key asks with the key stored for this provider.
    const got = await action.run(() =>
      modelCatalogApi.fetchOffered({ provider_name: form.name.trim(), base_url: form.baseUrl.trim(), api_key: form.apiKey }),
    );
    if (got) setOffered(got);
  };
  return (
    <div className="offered-models">
      <button type="button" className="secondary" disabled={action.busy || form.baseUrl.trim() === ''} onClick={() => void fetchOffered()}>
        获取模型列表
      </button>
      {offered && (
        <ul aria-label="供应商提供的模型">
          {offered.length === 0 && <li className="muted">没有可用的模型</li>}
          {offered.map((o) => {
            const id = o.modelId || o.id;
            return (
              <li key={o.id}>
                <button type="button" className="secondary" data-offered={id} onClick={() => onPick(id)}>
                  {o.display_name && o.display_name !== id ? `${o.display_name}（${id}）` : id}
                </button>
              </li>
            );
          })}
        </ul>
      )}
      <ErrorText text={action.error} />
    </div>
  );
}

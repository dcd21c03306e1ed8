// The model section: the providers with their models, which one is the default, whether a key is
// stored, the models to pick from, the form that adds or edits one provider (with the models it
// offers), and the ChatGPT account.
import { useQueryClient } from '@tanstack/react-query';
import { useEffect, useState } from 'react';
import { useModelSettings } from '../api/queries';
import { queryKeys } from '../api/queryKeys';
import { settingsApi, type ModelSettings } from '../api/settings';
import { ErrorText } from '../ui/ErrorText';
import { useAction } from '../ui/useAction';
import { ChatGPTAccount } from './ChatGPTAccount';
import { ConfiguredModels, OfferedModels } from './ModelChoices';
import { modelCatalogKeys } from './modelCatalogKeys';
import { emptyProviderForm, providerFormProblem, providerSave, type ProviderForm } from './modelForm';

export function ModelSection() {
  const queryClient = useQueryClient();
  const query = useModelSettings();
  const settings = query.data;
  const [form, setForm] = useState<ProviderForm>(() => emptyProviderForm(false));
  const action = useAction();
  const firstProvider = settings?.providers.length === 0;
  useEffect(() => setForm((f) => ({ ...f, makeDefault: firstProvider })), [firstProvider]);
  const stored = (next: ModelSettings | undefined) => {
    if (!next) return;
    queryClient.setQueryData(queryKeys.model, next);
    void queryClient.invalidateQueries({ queryKey: modelCatalogKeys.options });
  };

  const submit = async () => {
    if (!settings) return;
    const problem = providerFormProblem(form);
    if (problem) return action.setError(problem);
    const next = await action.run(() => settingsApi.saveModel(providerSave(form, settings)));
    if (next) {
      stored(next);
      // The key is sent once; the field never holds it again.
      setForm(emptyProviderForm(next.providers.length === 0));
    }
  };
  const remove = async (name: string) => {
    stored(await action.run(() => settingsApi.deleteProvider(name)));
  };
  const field = (key: keyof ProviderForm) => ({
    value: form[key] as string,
    onChange: (e: { target: { value: string } }) => setForm({ ...form, [key]: e.target.value }),
  });

  return (
    <div className="model-section">
      {settings && (
        <>
          <div className="setting-row">
            默认模型 <strong data-testid="default-model">{settings.defaultModel || '未设置'}</strong>
          </div>
          <ul className="provider-list" aria-label="模型供应商">
            {settings.providers.map((p) => (
              <li key={p.name} data-provider={p.name}>
                <span className="provider-name">{p.name}</span>
                <span className="muted">{p.baseUrl}</span>
                <span className="muted">{p.models.join('、')}</span>
                <span className="key-state">{p.authType === 'chatgpt_oauth' ? 'ChatGPT 账号' : p.apiKeyConfigured ? '密钥已配置' : '未配置密钥'}</span>
                <button
                  type="button"
                  className="secondary"
                  onClick={() => setForm({ ...emptyProviderForm(false), name: p.name, previousName: p.name, baseUrl: p.baseUrl, model: p.models[0] ?? '' })}
                >
                  编辑
                </button>
                <button type="button" className="secondary" disabled={action.busy} onClick={() => void remove(p.name)}>
                  删除
                </button>
              </li>
            ))}
          </ul>
          <ConfiguredModels />
        </>
      )}
      <form
        className="provider-form"
        aria-label="模型供应商设置"
        onSubmit={(e) => {
          e.preventDefault();
          void submit();
        }}
      >
        <label>
          供应商名称 <input name="provider" {...field('name')} />
        </label>
        <label>
          接口地址 <input name="baseUrl" {...field('baseUrl')} />
        </label>
        <label>
          API 密钥 <input name="apiKey" type="password" autoComplete="off" {...field('apiKey')} />
        </label>
        <label>
          模型 <input name="model" {...field('model')} />
        </label>
        <OfferedModels form={form} onPick={(model) => setForm({ ...form, model })} />
        <label className="inline">
          <input type="checkbox" checked={form.makeDefault} onChange={(e) => setForm({ ...form, makeDefault: e.target.checked })} />
          设为默认模型
        </label>
        <button type="submit" disabled={action.busy || !settings}>
          保存供应商
        </button>
      </form>
      <ErrorText text={action.error || (query.error?.message ?? '')} />
      <ChatGPTAccount />
    </div>
  );
}

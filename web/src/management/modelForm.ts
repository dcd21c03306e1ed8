// The provider form of the model section and the save it sends.
import type { ModelSettings, SaveModelSettings } from '../api/settings';

export interface ProviderForm {
  name: string;
  previousName: string;
  baseUrl: string;
  apiKey: string;
  model: string;
  makeDefault: boolean;
}

export const PROVIDER_NAME_MISSING = '请输入供应商名称';
export const BASE_URL_INVALID = '接口地址必须是以 http:// 或 https:// 开头的网址';

// A blank form. Only the company's first provider starts as the default model: a later one moves
// the default only when the chairman ticks it.
export const emptyProviderForm = (firstProvider: boolean): ProviderForm => ({
  name: '',
  previousName: '',
  baseUrl: '',
  apiKey: '',
  model: '',
  makeDefault: firstProvider,
});

// Why the form cannot be saved yet, or '': a blank name would edit the provider "custom", and the
// program can call no address but an http or https one.
export function providerFormProblem(form: ProviderForm): string {
  if (form.name.trim() === '') return PROVIDER_NAME_MISSING;
  let url: URL;
  try {
    url = new URL(form.baseUrl.trim());
  } catch {
    return BASE_URL_INVALID;
  }
  return (url.protocol === 'http:' || url.protocol === 'https:') && url.hostname !== '' ? '' : BASE_URL_INVALID;
}

// A blank key keeps the stored one; the default model is "provider/model" when asked for, else the current default.
export function providerSave(form: ProviderForm, current: ModelSettings): SaveModelSettings {
  const name = form.name.trim();
  const model = form.model.trim();
  const stored = current.providers.find((p) => p.name === (form.previousName || name));
  const models = Array.from(new Set([...(stored?.models ?? []), ...(model ? [model] : [])]));
  return {
    provider_name: name,
    previous_provider_name: form.previousName,
    base_url: form.baseUrl.trim(),
    api_key: form.apiKey,
    model,
    default_model: form.makeDefault && name && model ? `${name}/${model}` : current.defaultModel,
    default_reasoning_effort: current.defaultReasoningEffort,
    models,
  };
}

export const CODEX_PROVIDER = 'openai-codex';

// The save that follows a ChatGPT sign-in: the account's models under its own provider. The
// company's default model stays where it is unless there is none yet.
export function codexSave(modelIds: string[], current: ModelSettings): SaveModelSettings {
  const models = modelIds.map((id) => id.trim()).filter((id) => id !== '');
  const stored = current.providers.find((p) => p.name === CODEX_PROVIDER);
  const model = stored?.models.find((id) => models.includes(id)) ?? models[0] ?? '';
  return {
    provider_name: CODEX_PROVIDER,
    previous_provider_name: '',
    base_url: '',
    api_key: '',
    model,
    default_model: current.defaultModel || (model ? `${CODEX_PROVIDER}/${model}` : ''),
    default_reasoning_effort: current.defaultReasoningEffort,
    models,
  };
}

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

export const emptyProviderForm = (): ProviderForm => ({ name: '', previousName: '', baseUrl: '', apiKey: '', model: '', makeDefault: true });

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

// The query keys of the model choices and the ChatGPT account.
export const modelCatalogKeys = {
  options: ['settings', 'models'] as const,
  codexStatus: ['settings', 'openai-codex', 'status'] as const,
};

// Where the first-run setup stands: the company and its chairman, then the executive assistant,
// then the first team, which the chairman may put off.
import type { CompanySettings } from '../api/settings';
import type { Conversation } from '../api/types';

export type SetupStep = 'company' | 'assistant' | 'team';

export const CHAIRMAN_APPEARANCES = ['chairman-01', 'chairman-02', 'chairman-03', 'chairman-04'];
export const ASSISTANT_APPEARANCES = ['assistant-01', 'assistant-02', 'assistant-03', 'assistant-04'];

// The step still to do, or null once the company is set up.
export function setupStep(company: CompanySettings, conversations: Conversation[], teamDeferred: boolean): SetupStep | null {
  if (!company.owner?.locked) return 'company';
  if (!company.assistant?.generated) return 'assistant';
  if (!teamDeferred && !conversations.some((c) => c.kind === 'team')) return 'team';
  return null;
}

export const COMPANY_NAME_MISSING = '请输入公司名称';
export const OWNER_NAME_MISSING = '请输入董事长姓名';

// What the first step still lacks before it may be saved: both names, white space not counting;
// '' when nothing.
export function missingName(companyName: string, ownerName: string): string {
  if (companyName.trim() === '') return COMPANY_NAME_MISSING;
  if (ownerName.trim() === '') return OWNER_NAME_MISSING;
  return '';
}

// The full company save of the first step: the names and the chairman's look, everything else as stored.
export function companyWithOwner(company: CompanySettings, name: string, ownerName: string, appearance: string): CompanySettings {
  return { ...company, name, owner: { ...company.owner, name: ownerName, appearance } };
}

export function companyWithAssistantAppearance(company: CompanySettings, appearance: string): CompanySettings {
  return { ...company, assistant: { ...company.assistant, appearance } };
}

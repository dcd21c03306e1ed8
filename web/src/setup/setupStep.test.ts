import { describe, expect, it } from 'vitest';
import type { CompanySettings } from '../api/settings';
import type { Conversation } from '../api/types';
import { COMPANY_NAME_MISSING, companyWithAssistantAppearance, companyWithOwner, missingName, OWNER_NAME_MISSING, setupStep } from './setupStep';

const company = (locked: boolean, generated: boolean) =>
  ({ name: 'Acme', owner: { name: 'Li', locked, appearance: 'chairman-01' }, assistant: { generated, appearance: 'assistant-01' }, decorationTheme: 'x' }) as unknown as CompanySettings;
const office = { id: 'o', kind: 'company' } as Conversation;
const team = { id: 't', kind: 'team' } as Conversation;

describe('setup step', () => {
  it.each<[string, CompanySettings, Conversation[], boolean, string | null]>([
    ['an owner not locked', company(false, false), [], false, 'company'],
    ['not locked even with a team', company(false, true), [office, team], true, 'company'],
    ['no assistant yet', company(true, false), [], true, 'assistant'],
    ['no team yet', company(true, true), [office], false, 'team'],
    ['the team put off', company(true, true), [office], true, null],
    ['a team made', company(true, true), [office, team], false, null],
  ])('%s', (_, c, conversations, deferred, expected) => {
    expect(setupStep(c, conversations, deferred)).toBe(expected);
  });

  it('keeps the rest of the company section in its saves', () => {
    const saved = companyWithOwner(company(false, false), 'New Co', 'Wang', 'chairman-02');
    expect(saved).toMatchObject({ name: 'New Co', decorationTheme: 'x', owner: { name: 'Wang', appearance: 'chairman-02', locked: false } });
    expect(companyWithAssistantAppearance(saved, 'assistant-03')).toMatchObject({ name: 'New Co', assistant: { appearance: 'assistant-03', generated: false } });
  });

  it.each<[string, string, string, string]>([
    ['both names', '星河科技', '林董', ''],
    ['a blank company', '', '林董', COMPANY_NAME_MISSING],
    ['a company of white space', ' \t', '林董', COMPANY_NAME_MISSING],
    ['a blank chairman', '星河科技', '', OWNER_NAME_MISSING],
    ['a chairman of white space', '星河科技', '  ', OWNER_NAME_MISSING],
  ])('asks for the names first: %s', (_, companyName, ownerName, expected) => {
    expect(missingName(companyName, ownerName)).toBe(expected);
  });
});

// Which portrait an agent shows when it has no valid appearance of its own.

export const EMPLOYEE_STYLES = [
  'style-01', 'style-02', 'style-03', 'style-04', 'style-05', 'style-06', 'style-07', 'style-08',
] as const;
export const ASSISTANT_APPEARANCES = ['assistant-01', 'assistant-02', 'assistant-03', 'assistant-04'] as const;
// The chairman's portrait until the company settings say otherwise.
export const CHAIRMAN_FALLBACK = 'chairman-01';

export const EXECUTIVE_ASSISTANT = 'executive_assistant';

// The 32-bit unsigned rolling hash h = h × 31 + character code.
export function rollingHash(text: string): number {
  let h = 0;
  for (let i = 0; i < text.length; i++) {
    h = (Math.imul(h, 31) + text.charCodeAt(i)) >>> 0;
  }
  return h;
}

export interface AppearanceSubject {
  id: string;
  name: string;
  appearance?: string;
  type?: string;
  role?: string;
}

// The API names the assistant by its role; its type is the position it was staffed from (a number
// such as "005"), which older records set to the role itself.
export const isExecutiveAssistant = (agent: { type?: string; role?: string }) =>
  agent.role === EXECUTIVE_ASSISTANT || agent.type === EXECUTIVE_ASSISTANT;

const sortedStyles = [...EMPLOYEE_STYLES].sort();

function oneOf(list: readonly string[], value: string | undefined): value is string {
  return value !== undefined && list.includes(value);
}

// An agent's appearance; index is the agent's position among the conversation's participants.
export function agentAppearance(agent: AppearanceSubject, index: number): string {
  if (isExecutiveAssistant(agent)) {
    return oneOf(ASSISTANT_APPEARANCES, agent.appearance) ? agent.appearance : ASSISTANT_APPEARANCES[0];
  }
  if (oneOf(EMPLOYEE_STYLES, agent.appearance)) return agent.appearance;
  const h = rollingHash(`${agent.id}:${agent.name}:${index}`);
  return sortedStyles[(h + index) % sortedStyles.length];
}

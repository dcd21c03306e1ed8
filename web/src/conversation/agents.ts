// Names and portraits of a conversation's agents, for showing who said what.
import { agentAppearance } from '../appearance';
import type { Participant } from '../api/types';

export interface AgentLook {
  name: string;
  appearance: string;
}

export function agentLooks(participants: readonly Participant[]): (agentId: string) => AgentLook {
  const looks = new Map<string, AgentLook>();
  participants.forEach((p, i) => looks.set(p.id, { name: p.name || p.id, appearance: agentAppearance(p, i) }));
  return (agentId) => looks.get(agentId) ?? { name: agentId === 'group' ? '全体成员' : agentId || '员工', appearance: agentAppearance({ id: agentId, name: agentId }, 0) };
}

// Who an office shows: the company office shows the office conversation's people; a team's office
// shows the team and, beside it, the executive assistant of the office conversation.
import { agentAppearance, isExecutiveAssistant } from '../appearance';
import type { Conversation, ConversationTurn, Participant } from '../api/types';
import type { OfficeAgent } from './OfficeScene';

// The chairman's office: the most recently updated company conversation.
export function officeConversation(conversations: readonly Conversation[]): Conversation | null {
  const offices = conversations.filter((c) => c.kind === 'company');
  return offices.sort((a, b) => (a.updatedAt < b.updatedAt ? 1 : a.updatedAt > b.updatedAt ? -1 : 0))[0] ?? null;
}

// Agents who finished this many turns of the page are tired.
const TIRED_AFTER_TURNS = 3;

function agentsOf(conversation: Conversation, turns: readonly ConversationTurn[], only?: (p: Participant) => boolean): OfficeAgent[] {
  return conversation.participants
    .map((p, i) => ({ p, i }))
    .filter(({ p }) => p.type !== 'chairman' && (!only || only(p)))
    .map(({ p, i }) => ({
      id: p.id,
      name: p.name || p.id,
      appearance: agentAppearance(p, i),
      tired: turns.filter((t) => t.agentId === p.id && t.status === 'completed').length >= TIRED_AFTER_TURNS,
    }));
}

export function officeAgents(
  team: Conversation | null,
  teamTurns: readonly ConversationTurn[],
  office: Conversation | null,
  officeTurns: readonly ConversationTurn[],
): OfficeAgent[] {
  if (!team) return office ? agentsOf(office, officeTurns) : [];
  const assistant = office ? agentsOf(office, officeTurns, isExecutiveAssistant) : [];
  const members = agentsOf(team, teamTurns);
  return [...members, ...assistant.filter((a) => !members.some((m) => m.id === a.id))];
}

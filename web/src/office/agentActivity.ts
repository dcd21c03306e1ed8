// What the office shows each agent doing: working at the desk while its latest turn has not
// finished, otherwise idle (and then one of the idle actions).
import type { ConversationTurn } from '../api/types';

const FINAL_TURN_STATUSES = new Set(['completed', 'failed', 'cancelled']);

// The agents whose newest turn of the page is not finished ("queued", "running",
// "waiting_permission", "cancelling").
export function workingAgents(turns: readonly ConversationTurn[]): Set<string> {
  const latest = new Map<string, ConversationTurn>();
  for (const turn of turns) {
    const seen = latest.get(turn.agentId);
    if (!seen || turn.createdAt >= seen.createdAt) latest.set(turn.agentId, turn);
  }
  const working = new Set<string>();
  for (const [agentId, turn] of latest) if (!FINAL_TURN_STATUSES.has(turn.status)) working.add(agentId);
  return working;
}

export type IdleAction = 'loafing' | 'coffee' | 'daze' | 'sleeping' | 'tidying' | 'stroll';

// An idle agent starts an action after a random wait of 9 to 18 seconds.
export const IDLE_WAIT_MIN_MS = 9000;
export const IDLE_WAIT_MAX_MS = 18000;
// How long an idle action lasts before the agent is idle again.
export const IDLE_ACTION_MS = 6000;

export const idleWait = (random: () => number) => IDLE_WAIT_MIN_MS + Math.floor(random() * (IDLE_WAIT_MAX_MS - IDLE_WAIT_MIN_MS + 1));

// The action an idle agent takes, by its mood: a tired agent (one that has just finished a lot of
// work) naps or gets coffee, a rested one strolls, tidies, loafs or stares into the distance.
export function idleAction(tired: boolean, random: () => number): IdleAction {
  const choices: IdleAction[] = tired ? ['sleeping', 'coffee', 'daze'] : ['stroll', 'tidying', 'loafing', 'daze', 'coffee'];
  return choices[Math.min(choices.length - 1, Math.floor(random() * choices.length))];
}

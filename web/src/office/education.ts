// The chairman's key X near an employee: each press is a short telling-off; three within 1.4 s
// send the employee into a 4.2 s cool-down in which further presses only make it plead, at most
// once every 1.2 s.
export const EDUCATION_WINDOW_MS = 1400;
export const EDUCATION_PRESSES = 3;
export const COOLDOWN_MS = 4200;
export const PLEA_INTERVAL_MS = 1200;
export const PLEA_TEXT = '我知道错了，别教育了，休息一会吧';

export interface EducationState {
  presses: number[];
  cooldownUntil: number;
  lastPleaAt: number;
}

export const initialEducation: EducationState = { presses: [], cooldownUntil: 0, lastPleaAt: -Infinity };

// What a press does: "scolded" plays the reaction, "plea" shows PLEA_TEXT, "ignored" does nothing.
export type EducationReaction = 'scolded' | 'plea' | 'ignored';

export function pressX(state: EducationState, now: number): { state: EducationState; reaction: EducationReaction } {
  if (now < state.cooldownUntil) {
    if (now - state.lastPleaAt < PLEA_INTERVAL_MS) return { state, reaction: 'ignored' };
    return { state: { ...state, lastPleaAt: now }, reaction: 'plea' };
  }
  const presses = [...state.presses.filter((t) => now - t < EDUCATION_WINDOW_MS), now];
  if (presses.length >= EDUCATION_PRESSES) {
    // The third press already earns the plea; the cool-down starts from it.
    return { state: { presses: [], cooldownUntil: now + COOLDOWN_MS, lastPleaAt: now }, reaction: 'plea' };
  }
  return { state: { ...state, presses }, reaction: 'scolded' };
}

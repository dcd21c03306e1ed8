// How often the long-term memory page reads its live parts again: the consolidation agent's
// session quickly while it or an extraction runs, slowly otherwise; the extraction's progress (the
// overview) at the slow pace throughout.
import type { MemoryAgentSession, MemoryOverview } from '../api/longMemory';

export const MEMORY_BUSY_POLL_MS = 2000;
export const MEMORY_IDLE_POLL_MS = 5000;
export const MEMORY_PROGRESS_POLL_MS = 5000;

export function memoryAgentPollMs(session: MemoryAgentSession | null | undefined, overview: MemoryOverview | undefined): number {
  return session?.status === 'running' || overview?.extractionRunning ? MEMORY_BUSY_POLL_MS : MEMORY_IDLE_POLL_MS;
}

import { describe, expect, it } from 'vitest';
import type { MemoryAgentSession, MemoryOverview } from '../api/longMemory';
import { memoryAgentPollMs } from './memoryPoll';

const session = (status: string) => ({ id: 's1', status }) as MemoryAgentSession;
const overview = (extractionRunning: boolean) => ({ extractionRunning }) as MemoryOverview;

describe('memory agent poll', () => {
  it.each([
    { name: 'nothing read yet', session: undefined, overview: undefined, ms: 5000 },
    { name: 'no session, idle', session: null, overview: overview(false), ms: 5000 },
    { name: 'agent running', session: session('running'), overview: overview(false), ms: 2000 },
    { name: 'extraction running', session: session('completed'), overview: overview(true), ms: 2000 },
    { name: 'agent failed, idle', session: session('failed'), overview: overview(false), ms: 5000 },
  ])('$name: every $ms ms', ({ session: s, overview: o, ms }) => expect(memoryAgentPollMs(s, o)).toBe(ms));
});

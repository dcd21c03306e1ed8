import { describe, expect, it } from 'vitest';
import { agentAppearance, rollingHash } from './appearance';

describe('rollingHash', () => {
  it.each([
    ['', 0],
    ['a', 97],
    ['ab', 3105],
    // Wraps at 32 bits and stays unsigned; characters count as UTF-16 code units.
    ['emp-1:小王:0', 3279057888],
    ['agent-7f3a:Designer:3', 2993382009],
    ['😀', 1772899],
  ])('%j hashes to %d', (text, hash) => {
    expect(rollingHash(text)).toBe(hash);
  });
});

describe('agentAppearance', () => {
  it.each([
    ['a valid employee style stays', { id: 'e1', name: 'A', appearance: 'style-04' }, 2, 'style-04'],
    ['no appearance: style (h + i) mod n', { id: 'emp-1', name: '小王' }, 0, 'style-01'],
    ['an unknown one is replaced the same way', { id: 'agent-7f3a', name: 'Designer', appearance: 'chairman-02' }, 3, 'style-05'],
    ['the assistant keeps its own', { id: 'a', name: 'B', type: 'executive_assistant', appearance: 'assistant-03' }, 0, 'assistant-03'],
    ['the assistant named by its role keeps its own', { id: 'a', name: 'B', type: '005', role: 'executive_assistant', appearance: 'assistant-02' }, 0, 'assistant-02'],
    ['the assistant by its role is never an employee style', { id: 'a', name: 'B', type: '005', role: 'executive_assistant', appearance: 'style-07' }, 0, 'assistant-01'],
    ['the assistant falls back to assistant-01', { id: 'a', name: 'B', type: 'executive_assistant', appearance: 'style-02' }, 5, 'assistant-01'],
  ])('%s', (_, agent, index, expected) => {
    expect(agentAppearance(agent, index)).toBe(expected);
  });
});

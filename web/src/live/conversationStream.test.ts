// The page's event names against the program's: the generated module must be the one the header
// gives, and every type of the header is either followed or named as not on a conversation's stream.
import { readFileSync } from 'node:fs';
import { describe, expect, it } from 'vitest';
// @ts-expect-error the generator is a plain node script without types
import { DEFAULT_HEADER, DEFAULT_OUTPUT, eventTypesModule } from '../../scripts/event-types.mjs';
import { CONVERSATION_EVENT_NAMES, NOT_ON_CONVERSATION_STREAM } from './conversationStream';
import { EventType } from './eventTypes.generated';

describe('conversation event names', () => {
  it('are generated from the event header as it is now', () => {
    expect(readFileSync(DEFAULT_OUTPUT, 'utf8')).toBe(eventTypesModule(readFileSync(DEFAULT_HEADER, 'utf8')));
  });

  it('account for every event type of the program, each once', () => {
    const followed: string[] = [...CONVERSATION_EVENT_NAMES];
    expect(followed.every((name) => typeof name === 'string')).toBe(true);
    expect(new Set(followed).size).toBe(33);
    expect([...followed, ...NOT_ON_CONVERSATION_STREAM].sort()).toEqual(Object.values(EventType).sort());
  });
});

import { describe, expect, it } from 'vitest';
import { saveChain } from './saveChain';

// A save whose answer comes when the test says so.
function held<T>(value: T) {
  let answer: () => void = () => undefined;
  const started = { yes: false };
  const step = () => {
    started.yes = true;
    return new Promise<T>((resolve) => (answer = () => resolve(value)));
  };
  return { step, started, answer: () => answer() };
}

describe('save chain', () => {
  it('starts a save only once the one before it has ended, and gives each its own answer', async () => {
    const chain = saveChain();
    const first = held('first');
    const second = held('second');
    const firstDone = chain(first.step);
    const secondDone = chain(second.step);
    await Promise.resolve();
    expect([first.started.yes, second.started.yes]).toEqual([true, false]);
    first.answer();
    expect(await firstDone).toBe('first');
    await Promise.resolve();
    expect(second.started.yes).toBe(true);
    second.answer();
    expect(await secondDone).toBe('second');
  });

  it('goes on after a failed save, whose caller still sees the failure', async () => {
    const chain = saveChain();
    const failed = chain(() => Promise.reject(new Error('refused')));
    const next = chain(() => Promise.resolve('stored'));
    await expect(failed).rejects.toThrow('refused');
    expect(await next).toBe('stored');
  });
});

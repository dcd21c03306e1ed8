import { afterEach, describe, expect, it, vi } from 'vitest';
import type { SpeechEvent } from './speechAudio';
import { pcm16Samples, speechEvent } from './speechAudio';
import { SpeechPlayer, STALL_MS, type PlaybackContext } from './speechPlayer';

// An audio output that keeps what it was asked to play; a source sounds until the test ends it.
class FakeOutput {
  sources: { samples: number[]; sampleRate: number; at: number; stopped: boolean; ended: boolean; end: () => void }[] = [];
  currentTime = 0;
  context(): PlaybackContext {
    const output = this;
    return {
      get currentTime() {
        return output.currentTime;
      },
      destination: {} as AudioNode,
      createBuffer: (_channels, length, sampleRate) => {
        const data = new Float32Array(length);
        return { length, sampleRate, duration: length / sampleRate, copyToChannel: (s: Float32Array) => data.set(s), data } as unknown as AudioBuffer;
      },
      createBufferSource: () => {
        const node = {
          buffer: null as unknown as { data: Float32Array; sampleRate: number },
          onended: null as null | (() => void),
          connect: () => undefined,
          start(at: number) {
            const entry = {
              samples: Array.from(node.buffer.data),
              sampleRate: node.buffer.sampleRate,
              at,
              stopped: false,
              ended: false,
              end: () => {
                entry.ended = true;
                node.onended?.();
              },
            };
            node.entry = entry;
            output.sources.push(entry);
          },
          stop() {
            node.entry!.stopped = true;
          },
          entry: null as null | FakeOutput['sources'][number],
        };
        return node as unknown as AudioBufferSourceNode;
      },
    };
  }
  endAll(): void {
    for (const s of this.sources) if (!s.ended && !s.stopped) s.end();
  }
}

const b64 = (values: number[]) => {
  const bytes = new Uint8Array(new Int16Array(values).buffer);
  return btoa(String.fromCharCode(...bytes));
};
const start = (messageId: string, mode: 'queue' | 'interrupt' = 'queue'): SpeechEvent => ({ kind: 'start', messageId, sampleRate: 24000, channels: 1, mode });
const chunk = (messageId: string, index: number, values: number[]): SpeechEvent => ({ kind: 'chunk', messageId, index, audio: b64(values) });
const done = (messageId: string, chunks: number): SpeechEvent => ({ kind: 'done', messageId, chunks });

function player() {
  const output = new FakeOutput();
  return { output, player: new SpeechPlayer(() => output.context()) };
}
const played = (output: FakeOutput) => output.sources.map((s) => s.samples.map((v) => Math.round(v * 32768)));

describe('pcm16Samples', () => {
  it('reads little-endian 16-bit samples and leaves an odd byte out', () => {
    expect(Array.from(pcm16Samples(b64([0, 16384, -32768, 32767])))).toEqual([0, 0.5, -1, 32767 / 32768]);
    expect(Array.from(pcm16Samples(btoa('\x00\x40\x01')))).toEqual([0.5]);
  });
});

describe('speechEvent', () => {
  it.each([
    [{ type: 'speech.audio.start', messageId: 'm', sampleRate: 24000, channels: 1, playbackMode: 'interrupt' }, start('m', 'interrupt')],
    [{ type: 'speech.audio.start', messageId: 'm', playbackMode: 'other' }, start('m')],
    [{ type: 'speech.audio.chunk', messageId: 'm', index: 2, audio: 'AAA=' }, { kind: 'chunk', messageId: 'm', index: 2, audio: 'AAA=' }],
    [{ type: 'speech.audio.done', messageId: 'm', chunks: 3 }, done('m', 3)],
    [{ type: 'speech.audio.error', messageId: 'm', error: '失败' }, { kind: 'error', messageId: 'm', error: '失败' }],
    [{ type: 'speech.audio.chunk', messageId: '', index: 1, audio: 'AAA=' }, null],
    [{ type: 'assistant.delta', messageId: 'm' }, null],
  ])('%j', (event, want) => {
    expect(speechEvent({ runId: 'r', conversationId: 'c', createdAt: '', ...event })).toEqual(want);
  });
});

describe('SpeechPlayer', () => {
  it('plays the chunks of an answer in index order, back to back', () => {
    const { output, player: p } = player();
    p.handle(start('a'));
    p.handle(chunk('a', 2, [2000]));
    expect(output.sources).toHaveLength(0);
    p.handle(chunk('a', 1, [1000, -1000]));
    p.handle(chunk('a', 3, [32767, -32768]));
    p.handle(done('a', 3));
    expect(played(output)).toEqual([[1000, -1000], [2000], [32767, -32768]]);
    expect(output.sources.map((s) => s.sampleRate)).toEqual([24000, 24000, 24000]);
    expect(output.sources.map((s) => s.at * 24000)).toEqual([0, 2, 3]);
  });

  it('makes a queued answer wait for the one sounding', () => {
    const { output, player: p } = player();
    p.handle(start('a'));
    p.handle(chunk('a', 1, [1]));
    p.handle(done('a', 1));
    p.handle(start('b'));
    p.handle(chunk('b', 1, [2]));
    p.handle(done('b', 1));
    expect(played(output)).toEqual([[1]]);
    output.endAll();
    expect(played(output)).toEqual([[1], [2]]);
    expect(output.sources[0].stopped).toBe(false);
  });

  it('lets an interrupting answer stop the one sounding and those waiting', () => {
    const { output, player: p } = player();
    p.handle(start('a'));
    p.handle(chunk('a', 1, [1]));
    p.handle(start('b'));
    p.handle(chunk('b', 1, [2]));
    p.handle(start('c', 'interrupt'));
    expect(output.sources[0].stopped).toBe(true);
    p.handle(chunk('c', 1, [3]));
    p.handle(chunk('a', 2, [4]));
    expect(played(output)).toEqual([[1], [3]]);
  });

  it('ends an answer on its error and goes on with the next', () => {
    const { output, player: p } = player();
    p.handle(start('a'));
    p.handle(chunk('a', 1, [1]));
    p.handle(start('b'));
    p.handle(chunk('b', 1, [2]));
    p.handle({ kind: 'error', messageId: 'a', error: 'x' });
    expect(output.sources[0].stopped).toBe(true);
    expect(played(output)).toEqual([[1], [2]]);
    p.handle(chunk('a', 2, [9]));
    expect(played(output)).toEqual([[1], [2]]);
  });

  it('leaves the answer playing as it is when a queued one fails', () => {
    const { output, player: p } = player();
    p.handle(start('a'));
    p.handle(chunk('a', 1, [1, 1]));
    p.handle(start('b'));
    p.handle(chunk('b', 1, [2]));
    p.handle({ kind: 'error', messageId: 'b', error: 'x' });
    p.handle(chunk('a', 2, [3]));
    p.handle(done('a', 2));
    expect(played(output)).toEqual([[1, 1], [3]]);
    // The second chunk follows the first instead of starting over it.
    expect(output.sources.map((s) => s.at * 24000)).toEqual([0, 2]);
    output.endAll();
    expect(played(output)).toEqual([[1, 1], [3]]);
  });

  describe('an answer whose stream falls silent', () => {
    afterEach(() => {
      vi.useRealTimers();
    });

    it('is given up so that the queued answer plays', () => {
      vi.useFakeTimers();
      const { output, player: p } = player();
      p.handle(start('a'));
      p.handle(chunk('a', 1, [1]));
      p.handle(start('b'));
      p.handle(chunk('b', 1, [2]));
      p.handle(done('b', 1));
      // Still sounding: a long chunk is no stall.
      vi.advanceTimersByTime(STALL_MS);
      expect(played(output)).toEqual([[1]]);
      output.endAll();
      vi.advanceTimersByTime(STALL_MS - 1);
      p.handle(chunk('a', 2, [3]));
      vi.advanceTimersByTime(STALL_MS - 1);
      expect(played(output)).toEqual([[1], [3]]);
      output.endAll();
      vi.advanceTimersByTime(STALL_MS);
      expect(played(output)).toEqual([[1], [3], [2]]);
      p.handle(chunk('a', 3, [9]));
      expect(played(output)).toEqual([[1], [3], [2]]);
    });
  });

  it('plays nothing of an answer whose start it never saw', () => {
    const { output, player: p } = player();
    p.handle(chunk('x', 1, [1]));
    p.handle(done('x', 1));
    expect(output.sources).toHaveLength(0);
  });
});

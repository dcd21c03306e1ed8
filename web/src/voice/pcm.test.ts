import { describe, expect, it } from 'vitest';
import { downsample, toPcm16, wavFile } from './pcm';

describe('downsample', () => {
  it.each([
    ['keeps a signal already at the rate', [0.5, -0.5], 16000, [0.5, -0.5]],
    ['averages three samples into one from 48 kHz', [0.3, 0.6, 0.9, -0.3, -0.6, -0.9], 48000, [0.6, -0.6]],
    ['drops a tail too short for a sample', [1, 1, 1, 1], 48000, [1]],
    ['averages uneven groups from 44.1 kHz', [1, 1, 0, 0, 0, 0], 44100, [1, 0]],
  ])('%s', (_name, input, rate, want) => {
    const out = Array.from(downsample(Float32Array.from(input), rate));
    expect(out).toHaveLength(want.length);
    out.forEach((v, i) => expect(v).toBeCloseTo(want[i], 5));
  });

  it('refuses to raise the rate', () => {
    expect(() => downsample(new Float32Array(4), 8000)).toThrow();
  });
});

describe('toPcm16', () => {
  it('maps the range to 16 bits and clips what lies outside', () => {
    expect(Array.from(toPcm16(Float32Array.from([0, 1, -1, 0.5, 2, -2])))).toEqual([0, 32767, -32768, 16384, 32767, -32768]);
  });
});

describe('wavFile', () => {
  it('writes a 16 kHz mono 16-bit RIFF header before the samples', () => {
    const file = new DataView(wavFile(Int16Array.from([1, -2, 300])));
    const text = (at: number, n: number) => String.fromCharCode(...Array.from({ length: n }, (_, i) => file.getUint8(at + i)));
    expect(file.byteLength).toBe(44 + 6);
    expect([text(0, 4), text(8, 4), text(12, 4), text(36, 4)]).toEqual(['RIFF', 'WAVE', 'fmt ', 'data']);
    expect(file.getUint32(4, true)).toBe(36 + 6);
    expect([file.getUint16(20, true), file.getUint16(22, true), file.getUint32(24, true), file.getUint32(28, true)]).toEqual([1, 1, 16000, 32000]);
    expect([file.getUint16(32, true), file.getUint16(34, true), file.getUint32(40, true)]).toEqual([2, 16, 6]);
    expect([file.getInt16(44, true), file.getInt16(46, true), file.getInt16(48, true)]).toEqual([1, -2, 300]);
  });
});

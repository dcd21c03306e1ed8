import { describe, expect, it } from 'vitest';
import { MusicPlayer, SCHEDULER_STEP_MS, type AudioGraph, type Timers } from './musicPlayer';
import { MUSIC_AUTO_SCENE_KEY, MUSIC_ENABLED_KEY, MUSIC_TRACK_KEY, MUSIC_VOLUME_KEY, rememberMusicSettings, storedMusicSettings } from './musicSettings';
import { sceneTrack, TRACKS } from './tracks';

// A stand-in of the audio graph that records every node, its settings and its connections.
class Param {
  value = 0;
  events: [string, number, number][] = [];
  setValueAtTime = (v: number, t: number) => void this.events.push(['set', v, t]);
  linearRampToValueAtTime = (v: number, t: number) => void this.events.push(['linear', v, t]);
  exponentialRampToValueAtTime = (v: number, t: number) => void this.events.push(['exp', v, t]);
}
class Node {
  outputs: unknown[] = [];
  constructor(
    public kind: string,
    params: string[],
  ) {
    for (const p of params) (this as unknown as Record<string, Param>)[p] = new Param();
  }
  connect = (to: unknown) => void this.outputs.push(to);
  start = (at: number) => void ((this as unknown as { startAt: number }).startAt = at);
  stop = () => {};
}
function fakeAudio() {
  const nodes: Node[] = [];
  const make = (kind: string, params: string[]) => () => {
    const n = new Node(kind, params);
    nodes.push(n);
    return n;
  };
  const audio = {
    currentTime: 0,
    destination: new Node('destination', []),
    createGain: make('gain', ['gain']),
    createDelay: make('delay', ['delayTime']),
    createDynamicsCompressor: make('compressor', ['threshold', 'ratio', 'attack', 'release']),
    createOscillator: make('oscillator', ['frequency']),
    close: async () => {},
    resume: async () => {},
  };
  return { audio, nodes };
}
function fakeTimers() {
  const state = { interval: 0, tick: () => {}, cleared: false };
  const timers: Timers = {
    setInterval: (fn, ms) => {
      state.tick = fn;
      state.interval = ms;
      return 1;
    },
    clearInterval: () => void (state.cleared = true),
  };
  return { timers, state };
}

type Rec = Record<string, Param>;

describe('music player', () => {
  it('builds the echo and the compressor, and schedules in 140 ms steps', () => {
    const { audio, nodes } = fakeAudio();
    const { timers, state } = fakeTimers();
    const player = new MusicPlayer(audio as unknown as AudioGraph, TRACKS[0], 0.5, timers);
    const compressor = nodes.find((n) => n.kind === 'compressor') as unknown as Node & Rec;
    expect([compressor.threshold.value, compressor.ratio.value, compressor.attack.value, compressor.release.value]).toEqual([-26, 2.5, 0.012, 0.28]);
    expect(compressor.outputs).toEqual([audio.destination]);
    const delay = nodes.find((n) => n.kind === 'delay') as unknown as Node & Rec;
    expect(delay.delayTime.value).toBe(0.24);
    const echo = delay.outputs[0] as Node & Rec;
    expect(echo.gain.value).toBe(0.12);
    // The echo feeds back into the delay and out through the compressor.
    expect(echo.outputs).toEqual([delay, compressor]);
    const master = nodes[0] as Node & Rec;
    expect(master.gain.value).toBe(0.5);
    expect(master.outputs).toEqual([compressor, delay]);
    expect(SCHEDULER_STEP_MS).toBe(140);
    expect(state.interval).toBe(140);

    // Each wake-up queues the notes up to its horizon, never twice.
    const before = nodes.filter((n) => n.kind === 'oscillator').length;
    expect(before).toBeGreaterThan(0);
    state.tick();
    expect(nodes.filter((n) => n.kind === 'oscillator').length).toBe(before);
    audio.currentTime = 2;
    state.tick();
    const starts = nodes.filter((n) => n.kind === 'oscillator').map((n) => (n as unknown as { startAt: number }).startAt);
    expect(starts.length).toBeGreaterThan(before);
    expect(Math.max(...starts)).toBeLessThan(2 + 0.14 * 1.5);
    player.setVolume(0.2);
    expect(master.gain.value).toBe(0.2);
    player.stop();
    expect(state.cleared).toBe(true);
  });
});

describe('music settings', () => {
  it('remembers switch, volume, track and scene-following under their keys', () => {
    const values = new Map<string, string>();
    const store = { getItem: (k: string) => values.get(k) ?? null, setItem: (k: string, v: string) => void values.set(k, v) };
    expect(storedMusicSettings(store)).toEqual({ enabled: false, volume: 0.4, trackKey: TRACKS[0].key, autoScene: true });
    rememberMusicSettings(store, { enabled: true, volume: 0.7, trackKey: TRACKS[2].key, autoScene: false });
    expect(Object.fromEntries(values)).toEqual({
      [MUSIC_ENABLED_KEY]: 'true',
      [MUSIC_VOLUME_KEY]: '0.7',
      [MUSIC_TRACK_KEY]: TRACKS[2].key,
      [MUSIC_AUTO_SCENE_KEY]: 'false',
    });
    expect(storedMusicSettings(store)).toEqual({ enabled: true, volume: 0.7, trackKey: TRACKS[2].key, autoScene: false });
    values.set(MUSIC_VOLUME_KEY, '7');
    values.set(MUSIC_TRACK_KEY, 'gone');
    expect(storedMusicSettings(store)).toMatchObject({ volume: 1, trackKey: TRACKS[0].key });
  });

  it('follows the scene with one track per time of day', () => {
    const keys = (['morning', 'noon', 'evening', 'night'] as const).map((t) => sceneTrack(t).key);
    expect(new Set(keys).size).toBe(4);
  });
});

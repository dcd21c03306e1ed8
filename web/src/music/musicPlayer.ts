// The background music, synthesised in the page with the browser's audio graph: oscillator notes
// into a master gain (the volume), a short echo (a 0.24 s delay fed back at gain 0.12) and a
// compressor that keeps the loudest notes soft. A scheduler wakes every 140 ms and queues the
// notes that fall before its next wake-up, so timing rests on the audio clock, not on the timer.
import type { Track } from './tracks';

export const SCHEDULER_STEP_MS = 140;
export const ECHO_DELAY_S = 0.24;
export const ECHO_GAIN = 0.12;
export const COMPRESSOR = { threshold: -26, ratio: 2.5, attack: 0.012, release: 0.28 } as const;

// The parts of the audio API the player uses, so that tests can hand it a recording stand-in.
export type AudioGraph = Pick<
  AudioContext,
  'currentTime' | 'destination' | 'createGain' | 'createDelay' | 'createDynamicsCompressor' | 'createOscillator' | 'close' | 'resume'
>;

export interface Timers {
  setInterval: (fn: () => void, ms: number) => number;
  clearInterval: (id: number) => void;
}

const frequency = (note: number) => 440 * 2 ** ((note - 69) / 12);

export class MusicPlayer {
  private readonly master: GainNode;
  private track: Track;
  private step = 0;
  private nextNoteAt: number;
  private readonly timer: number;

  constructor(
    private readonly audio: AudioGraph,
    track: Track,
    volume: number,
    private readonly timers: Timers = window,
  ) {
    this.track = track;
    this.master = audio.createGain();
    this.master.gain.value = volume;

    const compressor = audio.createDynamicsCompressor();
    compressor.threshold.value = COMPRESSOR.threshold;
    compressor.ratio.value = COMPRESSOR.ratio;
    compressor.attack.value = COMPRESSOR.attack;
    compressor.release.value = COMPRESSOR.release;
    compressor.connect(audio.destination);

    const delay = audio.createDelay(1);
    delay.delayTime.value = ECHO_DELAY_S;
    const echo = audio.createGain();
    echo.gain.value = ECHO_GAIN;
    this.master.connect(compressor);
    this.master.connect(delay);
    delay.connect(echo);
    echo.connect(delay);
    echo.connect(compressor);

    this.nextNoteAt = audio.currentTime + 0.05;
    this.timer = timers.setInterval(() => this.schedule(), SCHEDULER_STEP_MS);
    this.schedule();
  }

  setVolume(volume: number) {
    this.master.gain.value = volume;
  }

  setTrack(track: Track) {
    if (track.key === this.track.key) return;
    this.track = track;
    this.step = 0;
  }

  stop() {
    this.timers.clearInterval(this.timer);
    void this.audio.close();
  }

  // Queues every note that starts before the scheduler's next wake-up (plus a little slack).
  private schedule() {
    const horizon = this.audio.currentTime + (SCHEDULER_STEP_MS / 1000) * 1.5;
    const stepSeconds = 60 / this.track.tempo / 2;
    while (this.nextNoteAt < horizon) {
      const i = this.step % this.track.melody.length;
      if (this.track.melody[i]) this.note(this.track.melody[i], this.nextNoteAt, stepSeconds * 0.9, 0.18, this.track.wave);
      if (this.track.bass[i]) this.note(this.track.bass[i], this.nextNoteAt, stepSeconds * 1.8, 0.22, 'sine');
      this.nextNoteAt += stepSeconds;
      this.step++;
    }
  }

  private note(note: number, at: number, length: number, level: number, wave: OscillatorType) {
    const osc = this.audio.createOscillator();
    osc.type = wave;
    osc.frequency.value = frequency(note);
    const envelope = this.audio.createGain();
    envelope.gain.setValueAtTime(0, at);
    envelope.gain.linearRampToValueAtTime(level, at + 0.02);
    envelope.gain.exponentialRampToValueAtTime(0.001, at + length);
    osc.connect(envelope);
    envelope.connect(this.master);
    osc.start(at);
    osc.stop(at + length + 0.05);
  }
}

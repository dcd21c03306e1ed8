// Plays the spoken answers of a conversation through the page's audio output, answer by answer.
//
// An answer's chunks are played in index order, each as one buffer scheduled right after the one
// before, so that the answer sounds without gaps. A new answer in "queue" mode waits until the one
// playing has sounded to its end; in "interrupt" mode it stops the one playing and drops those
// waiting. "speech.audio.error" ends its answer at once. Chunks of an answer the page never saw
// start (a stream that joined late) are not played. An answer whose stream falls silent (no chunk
// and no "done" for STALL_MS while nothing of it sounds) is given up, so that it cannot hold the
// answers queued behind it.
//
// The audio context is made on the first chunk that is played, so that a page that hears nothing
// opens no audio output. Thread-safety: the page's one thread.
import { pcm16Samples, type PlaybackMode, type SpeechEvent } from './speechAudio';

// What the player uses of an AudioContext.
export interface PlaybackContext {
  readonly currentTime: number;
  readonly destination: AudioNode;
  createBuffer(channels: number, length: number, sampleRate: number): AudioBuffer;
  createBufferSource(): AudioBufferSourceNode;
  resume?(): Promise<void>;
  close?(): Promise<void>;
}

// How long the answer playing may go without a chunk or its end, with nothing left sounding.
export const STALL_MS = 15_000;

interface Answer {
  id: string;
  sampleRate: number;
  mode: PlaybackMode;
  // Chunks not scheduled yet, by index.
  chunks: Map<number, Float32Array>;
  nextIndex: number;
  done: boolean;
  // Scheduled and not yet ended.
  sounding: Set<AudioBufferSourceNode>;
}

export class SpeechPlayer {
  private context: PlaybackContext | null = null;
  private current: Answer | null = null;
  private waiting: Answer[] = [];
  // When the last scheduled buffer ends, in the context's time.
  private playhead = 0;
  private stallTimer: ReturnType<typeof setTimeout> | undefined;

  constructor(private readonly makeContext: () => PlaybackContext) {}

  handle(event: SpeechEvent): void {
    switch (event.kind) {
      case 'start': {
        const answer: Answer = {
          id: event.messageId,
          sampleRate: event.sampleRate,
          mode: event.mode,
          chunks: new Map(),
          nextIndex: 1,
          done: false,
          sounding: new Set(),
        };
        if (event.mode === 'interrupt') {
          if (this.current) this.silence(this.current);
          this.current = null;
          this.waiting = [];
        }
        if (this.current) this.waiting.push(answer);
        else this.play(answer);
        return;
      }
      case 'chunk': {
        const answer = this.find(event.messageId);
        if (!answer || event.index < answer.nextIndex) return;
        answer.chunks.set(event.index, pcm16Samples(event.audio));
        if (answer === this.current) {
          this.watch(answer);
          this.schedule(answer);
        }
        return;
      }
      case 'done': {
        const answer = this.find(event.messageId);
        if (!answer) return;
        answer.done = true;
        if (answer === this.current) this.finishIfOver(answer);
        return;
      }
      case 'error': {
        const answer = this.find(event.messageId);
        if (!answer) return;
        // A waiting answer has nothing sounding: dropping it leaves the one playing as it is.
        if (answer !== this.current) {
          this.waiting = this.waiting.filter((a) => a !== answer);
          return;
        }
        this.silence(answer);
        this.next();
        return;
      }
    }
  }

  // Stops everything; the player may be used again afterwards.
  stop(): void {
    if (this.current) this.silence(this.current);
    this.current = null;
    this.waiting = [];
    clearTimeout(this.stallTimer);
  }

  close(): void {
    this.stop();
    void this.context?.close?.();
    this.context = null;
  }

  private find(id: string): Answer | undefined {
    return this.current?.id === id ? this.current : this.waiting.find((a) => a.id === id);
  }

  private audio(): PlaybackContext {
    if (!this.context) {
      this.context = this.makeContext();
      // A page may open its context suspended until the user has interacted with it.
      void this.context.resume?.().catch(() => undefined);
    }
    return this.context;
  }

  // Schedules the answer's chunks that are next in index order.
  private schedule(answer: Answer): void {
    for (let samples = answer.chunks.get(answer.nextIndex); samples; samples = answer.chunks.get(answer.nextIndex)) {
      answer.chunks.delete(answer.nextIndex);
      answer.nextIndex++;
      if (samples.length === 0) continue;
      const ctx = this.audio();
      const buffer = ctx.createBuffer(1, samples.length, answer.sampleRate);
      buffer.copyToChannel(samples as Float32Array<ArrayBuffer>, 0);
      const source = ctx.createBufferSource();
      source.buffer = buffer;
      source.connect(ctx.destination);
      source.onended = () => {
        answer.sounding.delete(source);
        if (answer !== this.current) return;
        this.watch(answer);
        this.finishIfOver(answer);
      };
      const at = Math.max(ctx.currentTime, this.playhead);
      source.start(at);
      this.playhead = at + samples.length / answer.sampleRate;
      answer.sounding.add(source);
    }
    this.finishIfOver(answer);
  }

  private finishIfOver(answer: Answer): void {
    if (answer.done && answer.sounding.size === 0 && answer === this.current) this.next();
  }

  private next(): void {
    clearTimeout(this.stallTimer);
    this.current = null;
    const answer = this.waiting.shift();
    if (answer) this.play(answer);
  }

  private play(answer: Answer): void {
    this.current = answer;
    this.watch(answer);
    this.schedule(answer);
  }

  // (Re)starts the wait after which the answer playing, silent and unfinished, is given up.
  private watch(answer: Answer): void {
    clearTimeout(this.stallTimer);
    this.stallTimer = setTimeout(() => {
      if (answer !== this.current) return;
      if (answer.sounding.size > 0) return this.watch(answer);
      this.silence(answer);
      this.next();
    }, STALL_MS);
  }

  private silence(answer: Answer): void {
    for (const source of answer.sounding) {
      source.onended = null;
      try {
        source.stop();
      } catch {
        // Already ended.
      }
    }
    answer.sounding.clear();
    answer.chunks.clear();
    this.playhead = 0;
  }
}

// The spoken answers' audio as the conversation stream carries it: base64 of 16-bit little-endian
// mono PCM, one chunk per event.
import { EventType as E } from '../live/eventTypes.generated';
import type { AgentEvent } from '../api/types';

export const SPEECH_SAMPLE_RATE = 24000;

export type PlaybackMode = 'queue' | 'interrupt';

// The samples of one chunk in [-1, 1); an odd last byte is left out.
export function pcm16Samples(base64: string): Float32Array {
  const bytes = Uint8Array.from(atob(base64), (c) => c.charCodeAt(0));
  const view = new DataView(bytes.buffer);
  const out = new Float32Array(Math.floor(bytes.length / 2));
  for (let i = 0; i < out.length; i++) out[i] = view.getInt16(i * 2, true) / 0x8000;
  return out;
}

// One "speech.audio.*" event, read; null for any other event or one without a message.
export type SpeechEvent =
  | { kind: 'start'; messageId: string; sampleRate: number; channels: number; mode: PlaybackMode }
  | { kind: 'chunk'; messageId: string; index: number; audio: string }
  | { kind: 'done'; messageId: string; chunks: number }
  | { kind: 'error'; messageId: string; error: string };

export function speechEvent(e: AgentEvent): SpeechEvent | null {
  const messageId = typeof e.messageId === 'string' ? e.messageId : '';
  if (!messageId) return null;
  const num = (v: unknown, fallback: number) => (typeof v === 'number' && Number.isFinite(v) ? v : fallback);
  switch (e.type) {
    case E.SpeechAudioStart:
      return {
        kind: 'start',
        messageId,
        sampleRate: num(e.sampleRate, SPEECH_SAMPLE_RATE),
        channels: num(e.channels, 1),
        mode: e.playbackMode === 'interrupt' ? 'interrupt' : 'queue',
      };
    case E.SpeechAudioChunk:
      return typeof e.audio === 'string' ? { kind: 'chunk', messageId, index: num(e.index, 0), audio: e.audio } : null;
    case E.SpeechAudioDone:
      return { kind: 'done', messageId, chunks: num(e.chunks, 0) };
    case E.SpeechAudioError:
      return { kind: 'error', messageId, error: typeof e.error === 'string' ? e.error : '' };
    default:
      return null;
  }
}

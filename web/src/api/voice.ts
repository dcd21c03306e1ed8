// The voice calls: a recording transcribed whole, and the address of live transcription.
import { apiBase, request } from './request';

export const voiceApi = {
  transcribe: (wav: Blob) => {
    const form = new FormData();
    form.append('audio', wav, 'voice.wav');
    return request<{ text: string }>('/api/audio/transcriptions', { method: 'POST', body: form }).then((r) => r.text ?? '');
  },
};

// The live transcription socket of the page's own origin ("wss:" under https).
export function liveTranscriptionURL(location: { protocol: string; host: string }): string {
  const base = apiBase ? new URL(apiBase, `${location.protocol}//${location.host}`) : null;
  const protocol = (base?.protocol ?? location.protocol) === 'https:' ? 'wss:' : 'ws:';
  return `${protocol}//${base?.host ?? location.host}${base ? base.pathname.replace(/\/$/, '') : ''}/api/audio/transcriptions/stream`;
}

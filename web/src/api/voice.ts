// The voice calls: the speech recognition settings, the audio devices the program listens and
// speaks on, a recording transcribed whole, and the address of live transcription.
import { apiBase, jsonBody, request } from './request';

export interface TranscriptionSettings {
  apiKeyConfigured: boolean;
  workspaceId: string;
  model: string;
  endpoint: string;
}

export interface SaveTranscriptionSettings {
  api_key: string;
  workspace_id: string;
  model: string;
  endpoint: string;
}

export interface AudioDevice {
  id: string;
  name: string;
}

export interface AudioDevices {
  inputs: AudioDevice[] | null;
  outputs: AudioDevice[] | null;
}

export interface AudioRouting {
  listenInputDeviceId: string;
  speakOutputDeviceId: string;
}

type Section<T> = { settings: T };
const settings = <T>(r: Section<T>) => r.settings;

export const voiceApi = {
  transcription: (signal?: AbortSignal) =>
    request<Section<TranscriptionSettings>>('/api/settings/transcription', { signal }).then(settings),
  saveTranscription: (body: SaveTranscriptionSettings) =>
    request<Section<TranscriptionSettings>>('/api/settings/transcription', jsonBody('PUT', body)).then(settings),
  devices: (signal?: AbortSignal) => request<{ devices: AudioDevices }>('/api/audio/devices', { signal }).then((r) => r.devices),
  routing: (signal?: AbortSignal) => request<Section<AudioRouting>>('/api/settings/audio-routing', { signal }).then(settings),
  saveRouting: (routing: AudioRouting) =>
    request<Section<AudioRouting>>(
      '/api/settings/audio-routing',
      jsonBody('PUT', { listen_input_device_id: routing.listenInputDeviceId, speak_output_device_id: routing.speakOutputDeviceId }),
    ).then(settings),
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

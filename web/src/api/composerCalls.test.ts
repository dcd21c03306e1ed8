// The composer's calls: the catalog of skills and mentions, the clipboard's files, voice.
import { afterEach, describe, expect, it, vi } from 'vitest';
import { composerCatalogApi } from './composerCatalog';
import { desktopApi } from './desktop';
import { liveTranscriptionURL, voiceApi } from './voice';

afterEach(() => vi.unstubAllGlobals());

function answering(body: string) {
  const fetchMock = vi.fn(async () => new Response(body));
  vi.stubGlobal('fetch', fetchMock);
  return () => fetchMock.mock.calls[0] as unknown as [string, RequestInit];
}

describe('composer calls', () => {
  it.each<[string, () => Promise<unknown>, string, string, unknown]>([
    ['skills of a workspace', () => composerCatalogApi.skills('/w s'), 'GET', '/api/skills?workspace_path=%2Fw+s', []],
    ['mention catalog', () => composerCatalogApi.mentions(), 'GET', '/api/plugins/mentions', []],
  ])('%s', async (_name, call, method, path, answer) => {
    const sent = answering('{"skills":null,"plugins":null}');
    await expect(call()).resolves.toEqual(answer);
    expect(sent()[0]).toBe(path);
    expect(sent()[1].method ?? 'GET').toBe(method);
  });

  it('asks for the clipboard files as the desktop window', async () => {
    const file = { type: 'local_file', path: '/w/a.txt', name: 'a.txt', sizeBytes: 3 };
    const sent = answering(JSON.stringify({ supported: true, files: [file] }));
    await expect(desktopApi.clipboardFiles()).resolves.toEqual([file]);
    const [url, init] = sent();
    expect(url).toBe('/api/desktop/clipboard-files');
    expect(init.method).toBe('POST');
    expect(init.body).toBe('{}');
    expect(new Headers(init.headers).get('X-Orlavanta-Desktop')).toBe('clipboard-files');
  });

  it('takes an unsupported clipboard as no files', async () => {
    answering('{"supported":false,"files":[]}');
    await expect(desktopApi.clipboardFiles()).resolves.toEqual([]);
  });

  it('uploads a recording as the form file "audio" named "voice.wav"', async () => {
    const sent = answering('{"text":"你好"}');
    await expect(voiceApi.transcribe(new Blob(['RIFF'], { type: 'audio/wav' }))).resolves.toBe('你好');
    const [url, init] = sent();
    expect(url).toBe('/api/audio/transcriptions');
    expect(init.method).toBe('POST');
    const form = init.body as FormData;
    const audio = form.get('audio') as File;
    expect(audio.name).toBe('voice.wav');
    expect(await audio.text()).toBe('RIFF');
    expect(new Headers(init.headers).has('content-type')).toBe(false);
  });

  it.each([
    [{ protocol: 'http:', host: '127.0.0.1:8765' }, 'ws://127.0.0.1:8765/api/audio/transcriptions/stream'],
    [{ protocol: 'https:', host: 'velmar.local' }, 'wss://velmar.local/api/audio/transcriptions/stream'],
  ])('live transcription of %j', (location, want) => {
    expect(liveTranscriptionURL(location)).toBe(want);
  });
});

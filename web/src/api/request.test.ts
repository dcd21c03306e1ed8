import { describe, expect, it } from 'vitest';
import { errorMessage, request, type Fetch } from './request';

describe('errorMessage', () => {
  it.each([
    ['{"error":"x"}', 400, 'x'],
    ['', 502, 'Request failed: 502'],
    ['  \n', 500, 'Request failed: 500'],
    ['404 page not found\n', 404, '404 page not found\n'],
    ['{"error":""}', 500, '{"error":""}'],
    ['{"message":"y"}', 500, '{"message":"y"}'],
    ['{"error":{"code":1}}', 500, '{"error":{"code":1}}'],
    ['[1]', 500, '[1]'],
  ])('%j with %d gives %j', (body, status, message) => {
    expect(errorMessage(body, status)).toBe(message);
  });
});

function recordingFetch(response: Response) {
  const calls: { url: string; init: RequestInit }[] = [];
  const fetchImpl: Fetch = async (url, init = {}) => {
    calls.push({ url, init });
    return response;
  };
  return { calls, fetchImpl };
}

describe('request', () => {
  it('sends JSON by default, without credentials, and returns the parsed answer', async () => {
    const { calls, fetchImpl } = recordingFetch(new Response('{"ok":true}', { status: 200 }));
    await expect(request('/api/x', { method: 'POST', body: '{}' }, fetchImpl)).resolves.toEqual({ ok: true });
    expect(calls[0].url).toBe('/api/x');
    expect(calls[0].init.credentials).toBe('omit');
    expect(new Headers(calls[0].init.headers).get('content-type')).toBe('application/json');
  });

  it('keeps a content type the caller set and leaves form data alone', async () => {
    const given = recordingFetch(new Response('{}'));
    await request('/api/x', { headers: { 'Content-Type': 'text/plain', 'X-Extra': '1' } }, given.fetchImpl);
    const headers = new Headers(given.calls[0].init.headers);
    expect(headers.get('content-type')).toBe('text/plain');
    expect(headers.get('x-extra')).toBe('1');

    const form = recordingFetch(new Response('{}'));
    await request('/api/upload', { method: 'POST', body: new FormData() }, form.fetchImpl);
    expect(new Headers(form.calls[0].init.headers).has('content-type')).toBe(false);
  });

  it.each([
    [new Response('{"error":"x"}', { status: 400 }), 'x'],
    [new Response('', { status: 502 }), 'Request failed: 502'],
    [new Response('upstream down', { status: 503 }), 'upstream down'],
  ])('raises the message of a failed answer', async (response, message) => {
    await expect(request('/api/x', {}, recordingFetch(response).fetchImpl)).rejects.toThrow(message);
  });
});

import { describe, expect, it } from 'vitest';
import type { Fetch } from './request';
import { circleImageURL, readPosts, readSession, SocialError, SOCIAL_UNAVAILABLE, socialApi, socialErrorMessage, socialRequest } from './social';

describe('socialErrorMessage', () => {
  it.each([
    ['{"error":"请先登录在线账号"}', '请先登录在线账号'],
    ['{"message":"邮箱已注册"}', '邮箱已注册'],
    ['{"error":"x","message":"y"}', 'x'],
    ['{"error":{"message":"帖子不存在"}}', '帖子不存在'],
    ['{"error":{"code":1},"message":"z"}', 'z'],
    ['{"error":"","message":""}', SOCIAL_UNAVAILABLE],
    ['{"error":{"code":1}}', SOCIAL_UNAVAILABLE],
    ['', SOCIAL_UNAVAILABLE],
    ['<html>bad gateway</html>', SOCIAL_UNAVAILABLE],
    ['[1]', SOCIAL_UNAVAILABLE],
    ['"text"', SOCIAL_UNAVAILABLE],
  ])('%j gives %j', (body, message) => {
    expect(socialErrorMessage(body)).toBe(message);
  });
});

function recordingFetch(...responses: (Response | Error)[]) {
  const calls: { url: string; init: RequestInit }[] = [];
  const fetchImpl: Fetch = async (url, init = {}) => {
    calls.push({ url, init });
    const next = responses.shift()!;
    if (next instanceof Error) throw next;
    return next;
  };
  return { calls, fetchImpl };
}

describe('socialRequest', () => {
  it('calls under /api/social with JSON and no credentials; an empty answer is nothing', async () => {
    const { calls, fetchImpl } = recordingFetch(new Response('{"data":{}}'), new Response(null, { status: 204 }));
    await expect(socialRequest('/friends', {}, fetchImpl)).resolves.toEqual({ data: {} });
    await expect(socialRequest('/auth/logout', { method: 'POST' }, fetchImpl)).resolves.toBeUndefined();
    expect(calls.map((c) => c.url)).toEqual(['/api/social/friends', '/api/social/auth/logout']);
    expect(calls[0].init.credentials).toBe('omit');
    expect(new Headers(calls[0].init.headers).get('content-type')).toBe('application/json');
  });

  it.each([
    ['an error answer', new Response('{"error":"在线登录已过期，请重新登录"}', { status: 401 }), '在线登录已过期，请重新登录'],
    ['a cloud answer with a message', new Response('{"message":"密码错误"}', { status: 400 }), '密码错误'],
    ['a bare error status', new Response('', { status: 502 }), SOCIAL_UNAVAILABLE],
    ['a network failure', new TypeError('Failed to fetch'), SOCIAL_UNAVAILABLE],
    ['a success that is not JSON', new Response('<html>', { status: 200 }), SOCIAL_UNAVAILABLE],
  ])('%s fails with its text', async (_, response, message) => {
    await expect(socialRequest('/friends', {}, recordingFetch(response).fetchImpl)).rejects.toThrow(message);
  });

  it.each([
    [new Response('{"error":"在线登录已过期，请重新登录"}', { status: 401 }), 401],
    [new Response('', { status: 502 }), 502],
    [new TypeError('Failed to fetch'), 0],
  ])('a failure keeps its status (%#)', async (response, status) => {
    const failure = await socialRequest('/friends', {}, recordingFetch(response).fetchImpl).catch((e: unknown) => e);
    expect(failure).toBeInstanceOf(SocialError);
    expect((failure as SocialError).status).toBe(status);
  });
});

describe('sign-in bodies', () => {
  // The calls go through the page's fetch; record what they send.
  async function sent(call: () => Promise<unknown>) {
    const original = globalThis.fetch;
    const { calls, fetchImpl } = recordingFetch(new Response('{"data":{}}'));
    globalThis.fetch = fetchImpl as typeof fetch;
    try {
      await call();
    } finally {
      globalThis.fetch = original;
    }
    return { url: calls[0].url, body: JSON.parse(String(calls[0].init.body)) };
  }

  it('login sends email, password and the device name only', async () => {
    const got = await sent(() => socialApi.login({ email: 'a@b.c', password: 'pw' }));
    expect(got.url).toBe('/api/social/auth/login');
    expect(Object.keys(got.body).sort()).toEqual(['device_name', 'email', 'password']);
    expect(got.body).toMatchObject({ email: 'a@b.c', password: 'pw' });
    expect(got.body.device_name).not.toBe('');
  });

  it('register adds the display name and the chairman appearance', async () => {
    const got = await sent(() => socialApi.register({ email: 'a@b.c', password: 'pw', displayName: '王董', appearance: 'chairman-03' }));
    expect(got.url).toBe('/api/social/auth/register');
    expect(Object.keys(got.body).sort()).toEqual(['chairman_appearance', 'device_name', 'display_name', 'email', 'password']);
    expect(got.body).toMatchObject({ display_name: '王董', chairman_appearance: 'chairman-03' });
  });
});

describe('circle images', () => {
  it.each([
    ['/api/social/business-circle/images/img-1/content', true],
    [{ url: '/api/social/business-circle/images/img-2/content' }, true],
    [{ content_url: '/api/social/business-circle/images/img-3/content' }, true],
    ['/v1/business-circle/images/img-1/content', false],
    ['https://cloud.example/api/social/business-circle/images/x/content', false],
    ['//evil.example/api/social/business-circle/images/x', false],
    ['/api/social/business-circle/images/../../settings/model', false],
    ['/api/social/business-circle/images/', false],
    ['/api/social/business-circle/images/%2e%2e/%2e%2e/settings/content', false],
    ['/api/social/business-circle/images/i1/content?x=1', false],
    ['/api/social/business-circle/images/i1/other', false],
    ['javascript:alert(1)', false],
    ['data:image/png;base64,AAAA', false],
    [42, false],
  ])('%j is loaded: %s', (value, allowed) => {
    expect(circleImageURL(value) !== '').toBe(allowed);
  });

  it('a post keeps only its local images', () => {
    const { posts, nextCursor } = readPosts({
      data: {
        posts: [
          {
            id: 'p1',
            content: '<b>hi</b>',
            images: [{ url: '/api/social/business-circle/images/i1/content' }, { url: 'https://tracker.example/pixel.gif' }],
            comments: [{ id: 'c1', content: 'ok', author: { display_name: '李董' } }],
          },
          { content: 'without an id' },
        ],
        next_cursor: 'n2',
      },
    });
    expect(posts).toHaveLength(1);
    expect(posts[0].images).toEqual(['/api/social/business-circle/images/i1/content']);
    expect(posts[0].content).toBe('<b>hi</b>');
    expect(posts[0].comments[0]).toEqual({ id: 'c1', author: '李董', content: 'ok' });
    expect(nextCursor).toBe('n2');
  });
});

describe('readSession', () => {
  it.each([
    [{ data: { loggedIn: false } }, { loggedIn: false, userId: '' }],
    [{ data: { loggedIn: true, user: { id: 'u1', email: 'a@b.c' }, profile: { display_name: '王董' } } }, { loggedIn: true, userId: 'u1', displayName: '王董' }],
    [{ data: { loggedIn: true, user: { id: 7 } } }, { loggedIn: true, userId: '7' }],
    [null, { loggedIn: false }],
  ])('%j', (answer, want) => {
    expect(readSession(answer)).toMatchObject(want);
  });
});

import { afterEach, describe, expect, it, vi } from 'vitest';
import { readAllSpans } from './useTraceStream';

afterEach(() => vi.unstubAllGlobals());

describe('reading a trace\'s spans', () => {
  it.each([
    { name: 'one page', pages: [{ spans: ['a', 'b'] }], urls: ['after=&limit=500'] },
    {
      name: 'page after page until no cursor',
      pages: [{ spans: ['a'], nextCursor: 'c1' }, { spans: ['b'], nextCursor: 'c2' }, { spans: ['c'] }],
      urls: ['after=&limit=500', 'after=c1&limit=500', 'after=c2&limit=500'],
    },
    { name: 'no spans', pages: [{ spans: null }], urls: ['after=&limit=500'] },
  ])('$name', async ({ pages, urls }) => {
    const asked: string[] = [];
    vi.stubGlobal('fetch', async (url: string) => {
      asked.push(url.split('?')[1]);
      const page = pages[asked.length - 1];
      return new Response(JSON.stringify({ ...page, spans: page.spans?.map((spanId) => ({ spanId })) ?? null }), { status: 200 });
    });
    const spans = await readAllSpans('t1', new AbortController().signal);
    expect(asked).toEqual(urls);
    expect(spans.map((s) => s.spanId)).toEqual(pages.flatMap((p) => p.spans ?? []));
  });
});

// Model output as the page draws it: GFM tables and task lists work, and nothing in the text can
// run script or make the page load from elsewhere.
import { renderToStaticMarkup } from 'react-dom/server';
import { describe, expect, it } from 'vitest';
import { Markdown } from './Markdown';

const html = (text: string) => renderToStaticMarkup(<Markdown text={text} />);

describe('Markdown', () => {
  it('draws tables and task lists', () => {
    const out = html('| a | b |\n|---|---|\n| 1 | 2 |\n\n- [x] done\n- [ ] todo');
    expect(out).toContain('<table>');
    expect(out).toContain('<td>2</td>');
    expect(out.match(/<input[^>]*type="checkbox"/g)).toHaveLength(2);
    expect(out).toMatch(/<input[^>]*checked/);
  });

  it.each([
    ['<script>alert(1)</script>', '&lt;script&gt;alert(1)&lt;/script&gt;'],
    ['x <img src=x onerror=alert(1)> y', 'x &lt;img src=x onerror=alert(1)&gt; y'],
  ])('shows raw HTML %j as text', (text, shown) => {
    const out = html(text);
    expect(out).toContain(shown);
    expect(out).not.toMatch(/<script|<img/);
  });

  it.each(['javascript:alert(1)', 'JavaScript:alert(1)', 'vbscript:msgbox(1)', 'data:text/html,<b>x</b>'])(
    'drops the link %j and keeps its text',
    (href) => {
      const out = html(`[click](${href})`);
      expect(out).not.toContain('href');
      expect(out).toContain('click');
    },
  );

  it('keeps ordinary links, opening them apart from the page', () => {
    expect(html('[docs](https://example.org/a)')).toContain('href="https://example.org/a" target="_blank" rel="noopener noreferrer"');
  });

  it.each(['https://example.org/pixel.png', 'data:image/png;base64,AA=='])('shows the image %j as its description', (src) => {
    const out = html(`![tracker](${src})`);
    expect(out).not.toContain('<img');
    expect(out).toContain('tracker');
  });
});

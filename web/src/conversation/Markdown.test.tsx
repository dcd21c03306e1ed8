// Model output as the page draws it: GFM tables and task lists work, and nothing in the text can
// run script or make the page load from elsewhere.
import { renderToStaticMarkup } from 'react-dom/server';
import { describe, expect, it } from 'vitest';
import { FileLinkContext } from './fileLinkContext';
import { parseFileLink, workspaceRelativePath } from './fileLinks';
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

  it('draws a file link as a button of the conversation, and as text outside one', () => {
    const inside = renderToStaticMarkup(
      <FileLinkContext.Provider value={() => undefined}>
        <Markdown text="see [main.go](velmar-file:/w/src/main.go#L12)" />
      </FileLinkContext.Provider>,
    );
    expect(inside).toContain('<button type="button" class="md-file-link" title="/w/src/main.go:12" data-file-path="/w/src/main.go">main.go</button>');
    expect(inside).not.toContain('href');
    const outside = html('see [main.go](velmar-file:/w/src/main.go#L12)');
    expect(outside).toContain('<span class="md-file-link">main.go</span>');
  });
});

describe('parseFileLink', () => {
  it.each([
    ['velmar-file:/w/a.ts#L12', { path: '/w/a.ts', line: 12 }],
    ['VELMAR-FILE:/w/a.ts', { path: '/w/a.ts', line: 1 }],
    ['velmar-file:/w/my%20notes.md#L3', { path: '/w/my notes.md', line: 3 }],
    ['velmar-file:C:\\w\\a.go#L0', { path: 'C:\\w\\a.go', line: 1 }],
    ['velmar-file:/w/100%.txt', { path: '/w/100%.txt', line: 1 }],
    ['velmar-file:', null],
    ['velmar-file:#L3', null],
    ['https://example.org/#L3', null],
    ['javascript:alert(1)', null],
  ])('%j', (href, want) => {
    expect(parseFileLink(href)).toEqual(want);
  });
});


describe('workspaceRelativePath', () => {
  it.each([
    ['/w/src/main.go', '/w', 'src/main.go'],
    ['/w/src/main.go', '/w/', 'src/main.go'],
    ['src/main.go', '/w', 'src/main.go'],
    ['/other/a.go', '/w', '/other/a.go'],
    ['/wx/a.go', '/w', '/wx/a.go'],
    ['c:\\Work\\App\\a.go', 'C:\\work\\app', 'a.go'],
    ['/W/a.go', '/w', '/W/a.go'],
    ['/w/a.go', '', '/w/a.go'],
  ])('%j in %j', (path, workspace, want) => {
    expect(workspaceRelativePath(path, workspace)).toBe(want);
  });
});

import { describe, expect, it } from 'vitest';
import { localFilesOf, pathsFromUriList } from './localFiles';

describe('pathsFromUriList', () => {
  it.each([
    ['file:///home/li/a.txt\r\nfile:///home/li/b%20c.md\r\n', ['/home/li/a.txt', '/home/li/b c.md']],
    ['# copied\nfile:///tmp/x\nhttps://example.org/y\n\nnot a url', ['/tmp/x']],
    ['file:///C:/Users/li/report.docx', ['C:/Users/li/report.docx']],
    ['file://server/share/a.txt', ['//server/share/a.txt']],
    ['file:///bad%E0%A4%A', []],
    ['', []],
  ])('%j', (text, want) => {
    expect(pathsFromUriList(text)).toEqual(want);
  });
});

describe('localFilesOf', () => {
  it('takes the size of the transfer file of the same name', () => {
    expect(localFilesOf('file:///w/a.txt\nfile:///w/b.txt', [{ name: 'b.txt', size: 7 }])).toEqual([
      { type: 'local_file', path: '/w/a.txt', name: 'a.txt', sizeBytes: 0 },
      { type: 'local_file', path: '/w/b.txt', name: 'b.txt', sizeBytes: 7 },
    ]);
  });
});

// The generator draws the same bytes on every run, and every picture keeps its alpha channel.
import { createHash } from 'node:crypto';
import { describe, expect, it } from 'vitest';
import { allAppearances, artFiles, catalog } from '../generate-art.mjs';

const digest = (files) => new Map([...files].map(([path, bytes]) => [path, createHash('sha256').update(bytes()).digest('hex')]));

// Drawing every picture takes seconds of CPU, more on a busy machine: the tests wait for it.
describe('office art', { timeout: 300_000 }, () => {
  const first = digest(artFiles());

  it('is byte-identical on a second run', () => {
    expect(digest(artFiles())).toEqual(first);
  });

  it('writes RGBA PNGs and manifests that name only written files', () => {
    const files = artFiles();
    const named = [];
    for (const [path, bytes] of files) {
      if (path.endsWith('.png')) {
        const png = bytes();
        expect(png.subarray(1, 4).toString(), path).toBe('PNG');
        expect(png[25], path).toBe(6);
      } else {
        JSON.stringify(JSON.parse(bytes().toString()), (_, v) => (typeof v === 'string' && v.startsWith('/assets/') && named.push(v), v));
      }
    }
    expect(named.length).toBeGreaterThan(0);
    for (const path of named) expect(files.has(path.slice(1)), path).toBe(true);
  });

  it('covers every appearance and every time of day of every office style', () => {
    const files = artFiles();
    for (const a of allAppearances()) {
      expect(files.has(`assets/office-sprites/character-bases/${a}.png`), a).toBe(true);
      expect(files.has(`assets/office-sprites/characters/${a}/standing/character-${a}-standing.png`), a).toBe(true);
    }
    expect(allAppearances()).toHaveLength(16);
    for (const style of catalog.officeStyles) for (const t of catalog.times) expect(files.has(`assets/time-themes/${style}/${t.key}.png`)).toBe(true);
  });
});

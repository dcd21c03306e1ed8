// The compressed copies of the web build that the program sends to a browser accepting them:
// for every text file of the build (scripts, style sheets, pages, images drawn as SVG, JSON) that
// compression makes smaller, FILE.br (brotli at its best quality) and FILE.gz (gzip at level 9)
// under the output folder, at the same relative path. The output folder is emptied first, so a
// file gone from the build leaves no copy behind. The bytes depend only on the input (gzip's header
// carries no time), so a rebuild of the same build gives the same copies.
//
// Usage: node precompress.mjs BUILD_FOLDER OUTPUT_FOLDER
import { mkdirSync, readdirSync, readFileSync, rmSync, writeFileSync } from 'node:fs';
import { dirname, extname, join, relative } from 'node:path';
import { brotliCompressSync, constants, gzipSync } from 'node:zlib';

const [buildFolder, outputFolder] = process.argv.slice(2);
if (!buildFolder || !outputFolder) {
  console.error('usage: node precompress.mjs BUILD_FOLDER OUTPUT_FOLDER');
  process.exit(2);
}

// Formats that are compressed already (images, fonts) gain nothing.
const textExtensions = new Set(['.html', '.js', '.mjs', '.css', '.svg', '.json', '.txt', '.map', '.webmanifest']);

function* files(folder) {
  for (const entry of readdirSync(folder, { withFileTypes: true })) {
    const path = join(folder, entry.name);
    if (entry.isDirectory()) yield* files(path);
    else if (entry.isFile()) yield path;
  }
}

rmSync(outputFolder, { recursive: true, force: true });
mkdirSync(outputFolder, { recursive: true });
for (const path of files(buildFolder)) {
  if (!textExtensions.has(extname(path))) continue;
  const content = readFileSync(path);
  const encoded = {
    br: brotliCompressSync(content, {
      params: {
        [constants.BROTLI_PARAM_MODE]: constants.BROTLI_MODE_TEXT,
        [constants.BROTLI_PARAM_QUALITY]: constants.BROTLI_MAX_QUALITY,
        [constants.BROTLI_PARAM_SIZE_HINT]: content.length,
      },
    }),
    gz: gzipSync(content, { level: 9 }),
  };
  const target = join(outputFolder, relative(buildFolder, path));
  for (const [suffix, bytes] of Object.entries(encoded)) {
    if (bytes.length >= content.length) continue;
    mkdirSync(dirname(target), { recursive: true });
    writeFileSync(`${target}.${suffix}`, bytes);
  }
}

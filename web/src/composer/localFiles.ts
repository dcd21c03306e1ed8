// Local files handed to the composer by path: the clipboard's file list as the server reads it, or
// the "file:" addresses of what was dropped or pasted.
import type { LocalFile } from '../api/desktop';

// The absolute paths of the "file:" addresses of a text/uri-list (comments and other schemes are
// passed over). A Windows drive path loses the slash in front of its letter.
export function pathsFromUriList(text: string): string[] {
  const paths: string[] = [];
  for (const raw of text.split(/\r?\n/)) {
    const line = raw.trim();
    if (line === '' || line.startsWith('#')) continue;
    let url: URL;
    try {
      url = new URL(line);
    } catch {
      continue;
    }
    if (url.protocol !== 'file:') continue;
    let path: string;
    try {
      path = decodeURIComponent(url.pathname);
    } catch {
      continue;
    }
    if (/^\/[A-Za-z]:\//.test(path)) path = path.slice(1);
    else if (url.host) path = `//${url.host}${path}`;
    paths.push(path);
  }
  return paths;
}

const lastElement = (path: string) => path.split(/[\\/]/).filter(Boolean).pop() ?? path;

// The files of a drop or paste that name their paths, with their sizes from the transfer's files of
// the same name (0 when the transfer has none; the server looks every path up again).
export function localFilesOf(uriList: string, files: readonly { name: string; size: number }[]): LocalFile[] {
  return pathsFromUriList(uriList).map((path) => {
    const name = lastElement(path);
    return { type: 'local_file', path, name, sizeBytes: files.find((f) => f.name === name)?.size ?? 0 };
  });
}

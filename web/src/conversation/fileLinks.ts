// Links to files that agents write in their answers: "velmar-file:" followed by the file's path,
// optionally "#L" and a line, open the file reference view. Every other address goes through
// react-markdown's own check, which empties "javascript:", "vbscript:", "data:" and the like.
import { defaultUrlTransform } from 'react-markdown';

export const FILE_LINK_PROTOCOL = 'velmar-file:';

export interface FileLink {
  path: string;
  // 1 when the link names no line.
  line: number;
}

// The file and line a "velmar-file:" address names; null for any other address or one without a
// path. The path may be percent-encoded (a Markdown link cannot hold a bare space).
export function parseFileLink(href: string): FileLink | null {
  if (href.slice(0, FILE_LINK_PROTOCOL.length).toLowerCase() !== FILE_LINK_PROTOCOL) return null;
  let rest = href.slice(FILE_LINK_PROTOCOL.length);
  let line = 1;
  const anchor = /#L(\d+)$/.exec(rest);
  if (anchor) {
    line = Math.max(1, Number(anchor[1]));
    rest = rest.slice(0, anchor.index);
  }
  let path = rest;
  try {
    path = decodeURIComponent(rest);
  } catch {
    // A lone "%" stays as written.
  }
  return path.trim() === '' ? null : { path, line };
}

// The address a Markdown link keeps: a file link as written, others by react-markdown's rules.
export function markdownUrl(url: string): string {
  return parseFileLink(url) ? url : defaultUrlTransform(url);
}

// The path the file reference endpoint takes: relative to the workspace, with "/" separators. A
// link may name the file by its absolute path; inside the workspace it is made relative (letter
// case aside for a Windows drive path). Any other path is asked as written, for the server to
// refuse with its own message.
export function workspaceRelativePath(path: string, workspacePath: string): string {
  const slashed = (p: string) => p.replace(/\\/g, '/');
  const file = slashed(path);
  const root = slashed(workspacePath).replace(/\/+$/, '');
  if (root === '') return file;
  const windows = /^[A-Za-z]:\//.test(root);
  const prefix = `${root}/`;
  const within = windows ? file.toLowerCase().startsWith(prefix.toLowerCase()) : file.startsWith(prefix);
  return within ? file.slice(prefix.length) : file;
}

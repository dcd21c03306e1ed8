// The project terminal: a command run in the workspace, its output read as it comes. The answer
// is lines of JSON: "output" lines append, "done" is the result, "error" fails with its text.
import { apiBase, errorMessage, type Fetch } from './request';

export interface TerminalResult {
  workspacePath: string;
  cwd: string;
  absoluteCwd: string;
  command: string;
  output: string;
  exitCode: number;
}

export const TERMINAL_FAILED = '终端执行失败';
export const TERMINAL_NO_RESULT = '终端执行没有返回结果';
export const TERMINAL_NO_STREAMING = '当前浏览器不支持终端流式输出';

// How much of a command's output the page keeps: the latest characters, so that a command that
// prints without end does not fill the page's memory.
export const TERMINAL_OUTPUT_LIMIT = 200_000;

// The output shown after text arrives: all of it while it fits, else its latest limit characters.
export function appendOutput(shown: string, text: string, limit = TERMINAL_OUTPUT_LIMIT): string {
  const all = shown + text;
  return all.length <= limit ? all : all.slice(all.length - limit);
}

interface TerminalLine {
  type?: string;
  output?: string;
}

// Runs the command; onOutput hears each piece of output as it arrives.
export async function runTerminal(
  input: { workspacePath: string; cwd: string; command: string },
  onOutput: (text: string) => void,
  fetchImpl: Fetch = fetch,
  signal?: AbortSignal,
): Promise<TerminalResult> {
  const response = await fetchImpl(apiBase + '/api/project-terminal/stream', {
    method: 'POST',
    headers: { 'content-type': 'application/json' },
    body: JSON.stringify({ workspace_path: input.workspacePath, cwd: input.cwd, command: input.command }),
    credentials: 'omit',
    signal,
  });
  if (!response.ok) throw new Error(errorMessage(await response.text(), response.status));
  if (!response.body) throw new Error(TERMINAL_NO_STREAMING);

  const reader = response.body.getReader();
  const decoder = new TextDecoder();
  let pending = '';
  const handle = (line: string): TerminalResult | null => {
    if (line.trim() === '') return null;
    const value = JSON.parse(line) as TerminalLine & Partial<TerminalResult>;
    if (value.type === 'output') onOutput(value.output ?? '');
    else if (value.type === 'error') throw new Error(value.output || TERMINAL_FAILED);
    else if (value.type === 'done') return value as TerminalResult;
    return null;
  };
  for (;;) {
    const { done, value } = await reader.read();
    pending += decoder.decode(value, { stream: !done });
    const lines = pending.split('\n');
    pending = done ? '' : lines.pop()!;
    for (const line of lines) {
      const result = handle(line);
      if (result) {
        void reader.cancel();
        return result;
      }
    }
    if (done) throw new Error(TERMINAL_NO_RESULT);
  }
}
